#ifndef QV_SCENEDRAG_H
#define QV_SCENEDRAG_H

// Private to the scene widgets: the scene id payload of their drags and the range text
// every pane shows.

#include <QByteArray>
#include <QString>

class QMimeData;

namespace qv {

class ScenePreviewMgr;

namespace detail {

// A scene id travels as one QDataStream int (signed 32-bit, big-endian, 4 bytes).
QString sceneMimeType();
QMimeData* sceneMimeData(int sceneId);
// False when the data lacks the type or holds fewer than 4 bytes.
bool readScenePayload(const QMimeData& data, int& sceneId);

// Whether the manager holds scene id.
bool sceneIsKnown(const ScenePreviewMgr& mgr, int sceneId);

// "first+1-last+1 estimate": frames as the user counts them, from 1.
QString sceneRangeText(const ScenePreviewMgr& mgr, int sceneId);

} // namespace detail
} // namespace qv

#endif
