#ifndef QV_TEST_POPUPWATCHER_H
#define QV_TEST_POPUPWATCHER_H

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>

namespace qv {
namespace test {

// Hands the first popup menu that opens while the object lives to `action`, which must
// close it (choose() or QMenu::close()), so that a modal menu returns in a test.
class PopupWatcher
{
public:
    explicit PopupWatcher(std::function<void(QMenu*)> action) : _action(std::move(action))
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || _opened)
                return;
            _opened = true;
            _timer.stop();
            _action(menu);
        });
        _timer.start();
    }

    bool opened() const { return _opened; }

    // Triggers the top-level item, as a user would with the keyboard.
    static void choose(QMenu* top, const QString& item)
    {
        for (QAction* a : top->actions()) {
            if (a->text() == item) {
                top->setActiveAction(a);
                QTest::keyClick(top, Qt::Key_Return);
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << item.toStdString();
        top->close();
    }

    // Triggers the item of the sub-menu, as a user would with the keyboard.
    static void choose(QMenu* top, const QString& submenu, const QString& item)
    {
        for (QAction* a : top->actions()) {
            if (a->text() != submenu || !a->menu())
                continue;
            top->setActiveAction(a);
            QMenu* sub = a->menu();
            for (QAction* b : sub->actions()) {
                if (b->text() == item) {
                    sub->setActiveAction(b);
                    QTest::keyClick(sub, Qt::Key_Return);
                    return;
                }
            }
        }
        ADD_FAILURE() << "no menu item " << submenu.toStdString() << " / " << item.toStdString();
        top->close();
    }

private:
    std::function<void(QMenu*)> _action;
    QTimer _timer;
    bool _opened = false;
};

} // namespace test
} // namespace qv

#endif
