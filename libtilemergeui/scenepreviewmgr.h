#ifndef QV_SCENEPREVIEWMGR_H
#define QV_SCENEPREVIEWMGR_H

#include <libtilemergeui/scenepreviewprops.h>

#include <QList>
#include <vector>

namespace qv {

// The list of candidate scenes behind a scene selection page. A scene's id is its index in
// the list, which only grows, so an id names the same scene for the manager's whole life.
// Keeps the speed-update and free-form counts of the mosaicing from which it estimates each
// scene's computation time. Ids out of range give 0, empty strings or an empty pointer,
// except image(), which raises "SCENEPREVMGR". GUI thread only; never copied.
class ScenePreviewMgr
{
public:
    ScenePreviewMgr();
    ScenePreviewMgr(const ScenePreviewMgr&) = delete;
    ScenePreviewMgr& operator=(const ScenePreviewMgr&) = delete;
    virtual ~ScenePreviewMgr();

    void setMosaicingParam(int speedUpdates, int freeFormIterations);

    // The id of the scene; a scene with the same movie path (case-sensitive) and range is
    // not entered again and keeps its fields.
    int addScene(ScenePreviewProps props);
    // -1 when no scene has that path and range.
    int find(QString filePath, unsigned first, unsigned last) const;

    unsigned first(unsigned id) const;
    unsigned last(unsigned id) const;
    unsigned mosaic_pixarea(unsigned id) const;
    QString filePath(unsigned id) const;
    QString sceneInfoFilePath(unsigned id) const;
    boost::shared_ptr<SceneFinderObj> sceneFinder(unsigned id) const;
    const QImage& image(unsigned id) const;

    // The estimated time to build the scene's mosaic, e.g. "~2min" or "~1h30"; empty for an
    // id out of range.
    QString computationTime(unsigned id) const;
    // The valid ids of `ids`, longest estimated computation first; repeats stay repeated.
    void sortByComputationTime(const QList<int>& ids, QList<int>& sorted) const;

protected:
    // QThread::idealThreadCount(); a seam for tests.
    virtual int _idealThreadCount() const;
    // The text shown for a computation of `seconds`.
    static QString _timeText(int seconds);

private:
    std::vector<ScenePreviewProps> _sceneVector;
    int _speedupdates;
    int _freeformiter;
};

} // namespace qv

#endif
