#ifndef QV_TEST_PASTDOUBLECLICK_H
#define QV_TEST_PASTDOUBLECLICK_H

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QtTest/QTest>

namespace qv::test {

// Made as the click that opens a drop-down's list: the list ignores a release that comes
// within the double-click interval of its opening (by a timer of its own). A timer started
// here runs out after the list's, and timers are handled in the order they run out, so once
// wait() has seen it fire the list takes clicks, however late a loaded machine handles them.
class PastDoubleClick
{
public:
    PastDoubleClick()
    {
        QTimer::singleShot(QApplication::doubleClickInterval() + 100, &_context, [this] { _past = true; });
    }
    bool wait(int ms = 60000)
    {
        return QTest::qWaitFor([this] { return _past; }, ms);
    }

private:
    QObject _context;
    bool _past = false;
};

} // namespace qv::test

#endif
