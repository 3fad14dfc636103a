/*
 * Stores candidate scenes in a vector, hands out indexes as ids, and estimates how long the mosaic
 * of each would take. addScene() relies on find() to keep path and range unique, and
 * sortByComputationTime() relies on that uniqueness to turn sorted copies back into ids. The
 * estimate combines the frame span, the two counts set by setMosaicingParam() and the number of
 * cores, and _timeText() then rounds it to a short label. Changing the counts affects later
 * estimates at once, since none is stored.
 */
#include <libtilemergeui/scenepreviewmgr.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv {

namespace {

Logger* scenePreviewMgrLogger() { return Logger::logger("scenepreviewmgr"); }

} // namespace

ScenePreviewMgr::ScenePreviewMgr() : _speedupdates(2), _freeformiter(10) {}

ScenePreviewMgr::~ScenePreviewMgr() = default;

void ScenePreviewMgr::setMosaicingParam(int speedUpdates, int freeFormIterations)
{
    _speedupdates = speedUpdates;
    _freeformiter = freeFormIterations;
}

int ScenePreviewMgr::addScene(ScenePreviewProps props)
{
    // The lookup comes first because a second entry with the same path and range could never be
    // found: find() returns the lowest matching index.
    const int existing = find(props.filePath, props.first, props.last);
    if (existing >= 0)
        return existing;
    _sceneVector.push_back(std::move(props));
    return static_cast<int>(_sceneVector.size() - 1);
}

int ScenePreviewMgr::find(QString filePath, unsigned first, unsigned last) const
{
    for (std::size_t i = 0; i < _sceneVector.size(); ++i) {
        const ScenePreviewProps& s = _sceneVector[i];
        if (s.first == first && s.last == last && s.filePath == filePath)
            return static_cast<int>(i);
    }
    return -1;
}

unsigned ScenePreviewMgr::first(unsigned id) const { return id < _sceneVector.size() ? _sceneVector[id].first : 0; }

unsigned ScenePreviewMgr::last(unsigned id) const { return id < _sceneVector.size() ? _sceneVector[id].last : 0; }

unsigned ScenePreviewMgr::mosaic_pixarea(unsigned id) const
{
    return id < _sceneVector.size() ? _sceneVector[id].mosaic_pixarea : 0;
}

QString ScenePreviewMgr::filePath(unsigned id) const
{
    return id < _sceneVector.size() ? _sceneVector[id].filePath : QString();
}

QString ScenePreviewMgr::sceneInfoFilePath(unsigned id) const
{
    return id < _sceneVector.size() ? _sceneVector[id].sceneInfoFilePath : QString();
}

boost::shared_ptr<SceneFinderObj> ScenePreviewMgr::sceneFinder(unsigned id) const
{
    return id < _sceneVector.size() ? _sceneVector[id].sceneFinder : boost::shared_ptr<SceneFinderObj>();
}

const QImage& ScenePreviewMgr::image(unsigned id) const
{
    // A reference is returned, so there is no empty value to hand back as the other getters do.
    // The reference can dangle after addScene(), which may reallocate the vector.
    if (id >= _sceneVector.size())
        QV_THROW(RecoverableException, scenePreviewMgrLogger(), SOFTWARE, QStringLiteral("SCENEPREVMGR"),
                 QStringLiteral("The requested index is too large"), QString());
    return _sceneVector[id].image;
}

// Sums three costs that grow with the span n, plus one second. With the default counts, 8 cores
// and frames 0 to 99, n is 99 and g is 5.67, so p is 5 and q is 3; a is 16.83, b 47.52 and c 69.3,
// which gives 134.65, rounded up to 135 seconds and shown as "~2min".
QString ScenePreviewMgr::computationTime(unsigned id) const
{
    if (id >= _sceneVector.size())
        return QString();
    const ScenePreviewProps& scene = _sceneVector[id];
    const std::int32_t n = static_cast<std::int32_t>(scene.last - scene.first);
    // A count below 1 means the system could not tell; one core is the safe guess.
    const int cores = std::max(1, _idealThreadCount());
    // One core gives g = 1, so nothing is divided by less than 1. The caps below mean that more
    // cores stop helping b beyond a speedup of 5 and c beyond 3.
    const double g = cores * (2.0 / 3.0) + 1.0 / 3.0;
    const float p = static_cast<float>(std::min(g, 5.0));
    const float q = static_cast<float>(std::min(g, 3.0));
    const float a = static_cast<float>(0.17 * n);
    const float b = static_cast<float>(1.2 * n * _speedupdates / p);
    const float c = static_cast<float>(0.21 * n * _freeformiter / q);
    const double t = a + b + c + 1.0;
    return _timeText(static_cast<int>(std::ceil(t)));
}

void ScenePreviewMgr::sortByComputationTime(const QList<int>& ids, QList<int>& sorted) const
{
    std::vector<ScenePreviewProps> scenes;
    scenes.reserve(static_cast<std::size_t>(ids.size()));
    for (int id : ids) {
        // A negative id becomes a huge unsigned value, so the one bound check drops it too.
        const unsigned u = static_cast<unsigned>(id);
        if (u < _sceneVector.size())
            scenes.push_back(_sceneVector[u]);
    }
    // Sorting by span suffices because all scenes share the same counts and cores. std::sort is
    // not stable, so scenes of equal span come out in no fixed order.
    std::sort(scenes.begin(), scenes.end(), ScenePreviewPropsIsComputationTimeLonger());
    // Cleared only after ids has been read to the end, so both parameters may be the same list.
    sorted.clear();
    for (const ScenePreviewProps& s : scenes) {
        const int id = find(s.filePath, s.first, s.last);
        if (id != -1)
            sorted.append(id);
    }
}

int ScenePreviewMgr::_idealThreadCount() const { return QThread::idealThreadCount(); }

// Rounds more coarsely as the time grows: tens of seconds, then minutes, then quarter hours. Zero
// seconds still reads "~10s".
QString ScenePreviewMgr::_timeText(int seconds)
{
    // Integer division drops the rest: 5400 seconds are 90 minutes, so hours is 1 and m is 30,
    // giving "~1h30". With m at 53 or more the text moves to the next full hour.
    const int minutes = seconds / 60;
    const int hours = minutes / 60;
    if (hours >= 1) {
        const int m = minutes - 60 * hours;
        if (m <= 7)
            return QStringLiteral("~%1h").arg(hours);
        if (m <= 22)
            return QStringLiteral("~%1h15").arg(hours);
        if (m <= 37)
            return QStringLiteral("~%1h30").arg(hours);
        if (m <= 52)
            return QStringLiteral("~%1h45").arg(hours);
        return QStringLiteral("~%1h").arg(hours + 1);
    }
    if (minutes >= 1) {
        // Rounded to the nearest minute from the full seconds: 90 gives "~2min", and 1499, still
        // 24 whole minutes, gives "~25min".
        if (minutes <= 24)
            return QStringLiteral("~%1min").arg(static_cast<int>(std::floor(seconds / 60.0 + 0.5)));
        if (minutes <= 37)
            return QStringLiteral("~30min");
        if (minutes <= 52)
            return QStringLiteral("~45min");
        return QStringLiteral("~1h");
    }
    if (seconds <= 14)
        return QStringLiteral("~10s");
    if (seconds <= 24)
        return QStringLiteral("~20s");
    if (seconds <= 34)
        return QStringLiteral("~30s");
    if (seconds <= 44)
        return QStringLiteral("~40s");
    if (seconds <= 54)
        return QStringLiteral("~50s");
    return QStringLiteral("~1min");
}

} // namespace qv
