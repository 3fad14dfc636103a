#include <libcontrols/runningwork.h>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

// Both lists are short (a few works, one entry per player at most) and read only at the
// end of the program or at a window's close.
std::vector<RunningWork*>& works()
{
    static std::vector<RunningWork*> list;
    return list;
}

std::vector<UnsavedWork*>& unsavedWorks()
{
    static std::vector<UnsavedWork*> list;
    return list;
}

bool shownIn(const QWidget* shown, const QWidget* window)
{
    for (const QWidget* w = shown; w; w = w->parentWidget())
        if (w == window)
            return true;
    return false;
}

template <class T>
void erase(std::vector<T*>& list, T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

RunningWork::RunningWork(QString what, const QWidget* window, std::function<void()> cancel)
    : _what(std::move(what)), _window(window), _cancel(std::move(cancel))
{
    works().push_back(this);
}

RunningWork::~RunningWork() { erase(works(), this); }

void RunningWork::cancel()
{
    if (_canceled)
        return;
    _canceled = true;
    // The cancel may end the work at once, this object with it: it runs from a copy.
    const std::function<void()> cancel = _cancel;
    if (cancel)
        cancel();
}

QStringList RunningWork::running()
{
    QStringList list;
    for (const RunningWork* work : works())
        list << work->_what;
    return list;
}

QStringList RunningWork::runningIn(const QWidget* window)
{
    QStringList list;
    if (!window)
        return list;
    for (const RunningWork* work : works())
        if (work->_window && work->_window && shownIn(work->_window, window))
            list << work->_what;
    return list;
}

void RunningWork::cancelAll()
{
    // A cancel may end its work, or start and end others, at once: a copy of the list.
    const std::vector<RunningWork*> list = works();
    for (RunningWork* work : list)
        if (std::find(works().begin(), works().end(), work) != works().end())
            work->cancel();
}

void RunningWork::cancelIn(const QWidget* window)
{
    if (!window)
        return;
    const std::vector<RunningWork*> list = works();
    for (RunningWork* work : list)
        if (std::find(works().begin(), works().end(), work) != works().end() && work->_window &&
            shownIn(work->_window, window))
            work->cancel();
}

UnsavedWork::UnsavedWork(std::function<QString()> describe) : _describe(std::move(describe))
{
    unsavedWorks().push_back(this);
}

UnsavedWork::~UnsavedWork() { erase(unsavedWorks(), this); }

QStringList UnsavedWork::unsaved()
{
    QStringList list;
    for (const UnsavedWork* work : unsavedWorks()) {
        const QString text = work->_describe ? work->_describe() : QString();
        if (!text.isEmpty())
            list << text;
    }
    return list;
}

} // namespace qv
