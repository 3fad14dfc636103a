#include <libtilemergeui/scenedrag.h>

#include <libtilemergeui/scenepreviewmgr.h>

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace qv {
namespace detail {

QString sceneMimeType() { return QStringLiteral("application/mosaicpreviewdata"); }

QMimeData* sceneMimeData(int sceneId)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << qint32(sceneId);
    }
    auto* mime = new QMimeData;
    mime->setData(sceneMimeType(), bytes);
    return mime;
}

bool readScenePayload(const QMimeData& data, int& sceneId)
{
    if (!data.hasFormat(sceneMimeType()))
        return false;
    QByteArray bytes = data.data(sceneMimeType());
    QDataStream in(&bytes, QIODevice::ReadOnly);
    qint32 id = 0;
    in >> id;
    if (in.status() != QDataStream::Ok)
        return false;
    sceneId = id;
    return true;
}

bool sceneIsKnown(const ScenePreviewMgr& mgr, int sceneId)
{
    if (sceneId < 0)
        return false;
    // The manager never stores a path and range twice, so a held id finds itself; an id
    // beyond the list reads as an empty path and range, which finds another id or none.
    const unsigned id = static_cast<unsigned>(sceneId);
    return mgr.find(mgr.filePath(id), mgr.first(id), mgr.last(id)) == sceneId;
}

QString sceneRangeText(const ScenePreviewMgr& mgr, int sceneId)
{
    const unsigned id = static_cast<unsigned>(sceneId);
    return QStringLiteral("%1-%2 %3").arg(mgr.first(id) + 1).arg(mgr.last(id) + 1).arg(mgr.computationTime(id));
}

} // namespace detail
} // namespace qv
