#include <libcontrols/programend.h>

#include <libcontrols/dialogservice.h>
#include <libcontrols/runningwork.h>
#include <libjournal/logger.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <vector>

namespace qv {

namespace {

Logger* logger() { return Logger::logger("controls.programend"); }

bool g_underWay = false;

// A few entries, one per window holding unsaved edits.
std::vector<ProgramEnd::Question*>& questions()
{
    static std::vector<ProgramEnd::Question*> list;
    return list;
}

// What a window describes must not keep the program from ending.
QStringList unsavedNow()
{
    try {
        return UnsavedWork::unsaved();
    } catch (const std::exception& e) {
        return {QStringLiteral("(unknown: %1)").arg(QString::fromLocal8Bit(e.what()))};
    } catch (...) {
        return {QStringLiteral("(unknown)")};
    }
}

// A child of the window it watches, so it goes with it.
class CloseEndsTheProgram : public QObject
{
public:
    explicit CloseEndsTheProgram(QWidget& window) : QObject(&window), _window(&window)
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != _window || event->type() != QEvent::Close || g_underWay)
            return false;
        if (!ProgramEnd::ask(_window)) {
            event->ignore();
            return true;
        }
        ProgramEnd::begin();
        return false;
    }

private:
    QWidget* _window;
};

} // namespace

ProgramEnd::Question::Question(std::function<bool()> ask) : _ask(std::move(ask)) { questions().push_back(this); }

ProgramEnd::Question::~Question()
{
    auto& list = questions();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool ProgramEnd::ask(QWidget* parent)
{
    if (g_underWay)
        return true;
    const QStringList work = RunningWork::running();
    if (!work.isEmpty()) {
        const QMessageBox::StandardButton answer = DialogService::instance()->question(
            parent, QStringLiteral("Quit"),
            QStringLiteral("This work is under way:\n\n%1\n\nCancel it and quit?").arg(work.join(QLatin1Char('\n'))),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes)
            return false;
    }
    // A question may add or remove others (a window closing): a copy of the list.
    const std::vector<Question*> asked = questions();
    for (Question* q : asked)
        if (std::find(questions().begin(), questions().end(), q) != questions().end() && q->_ask && !q->_ask())
            return false;
    return true;
}

void ProgramEnd::begin()
{
    if (g_underWay)
        return;
    g_underWay = true;
    // First: a box that a cancel shows, now or as the windows go after the event loop, must
    // not hold the end.
    DialogService::setUnattended();
    QCoreApplication::quit();
    for (const QString& what : unsavedNow())
        QV_LOG_WARNING(logger(), USEREVENT, QStringLiteral("PROGRAMEND_UNSAVED"),
                       QStringLiteral("Not saved as the program ends: %1.").arg(what));
    for (const QString& what : RunningWork::running())
        QV_LOG_INFO(logger(), USEREVENT, QStringLiteral("PROGRAMEND_CANCEL"),
                    QStringLiteral("Cancelled as the program ends: %1.").arg(what));
    RunningWork::cancelAll();
}

bool ProgramEnd::underWay() { return g_underWay; }

void ProgramEnd::endWithClose(QWidget& window) { new CloseEndsTheProgram(window); }

void ProgramEnd::resetForTests()
{
    g_underWay = false;
    DialogService::setUnattended(false);
}

} // namespace qv
