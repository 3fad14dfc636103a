#ifndef QV_SCENEPREVIEWPROPS_H
#define QV_SCENEPREVIEWPROPS_H

#include <QImage>
#include <QString>
#include <boost/shared_ptr.hpp>
#include <cstdint>

namespace qv {

class SceneFinderObj;

// One candidate scene of a movie, a plain value. Frame indexes count from 0;
// mosaic_pixarea is the finder's mosaic area, 0 for a scene made by adjustment. The image
// may be null and the finder pointer empty.
struct ScenePreviewProps
{
    QImage image;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t mosaic_pixarea = 0;
    QString filePath;
    QString sceneInfoFilePath;
    boost::shared_ptr<SceneFinderObj> sceneFinder;
};

// Increasing first frame.
struct ScenePreviewPropsIsBefore
{
    bool operator()(const ScenePreviewProps& a, const ScenePreviewProps& b) const { return a.first < b.first; }
};

// Decreasing frame span (unsigned differences), which orders by decreasing estimated
// computation time within one manager.
struct ScenePreviewPropsIsComputationTimeLonger
{
    bool operator()(const ScenePreviewProps& a, const ScenePreviewProps& b) const
    {
        return (a.last - a.first) > (b.last - b.first);
    }
};

// By mosaic area: sorting with std::greater orders by decreasing area.
inline bool operator>(const ScenePreviewProps& a, const ScenePreviewProps& b)
{
    return a.mosaic_pixarea > b.mosaic_pixarea;
}

} // namespace qv

#endif
