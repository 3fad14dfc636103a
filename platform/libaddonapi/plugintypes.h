#ifndef QV_PLUGINTYPES_H
#define QV_PLUGINTYPES_H

#include <QString>
#include <cstdint>

// Which render engine a viewer shows; plain types shared with every plug-in.
enum RenderEngineType : std::int32_t
{
    RE_2D_IMAGE = 0,
    RE_2D_LINE = 1,
    RE_3D_LINE = 2,
    RE_IMAGE_HEIGHTFIELD = 3,
    RE_2D_TEXLINE = 4,
    RE_2D_THUMBNAIL = 5,
    RE_2D_MOSAIC = 6
};

// A render engine as listed to users: its type and the name shown for it.
struct RenderEngineDescriptor
{
    RenderEngineType type = RE_2D_IMAGE;
    QString description;
};

inline bool operator==(const RenderEngineDescriptor& a, const RenderEngineDescriptor& b)
{
    return a.type == b.type && a.description == b.description;
}

namespace qv {

// Host events a plug-in subscribes to; the values are fixed.
enum PlugCallbackType
{
    PCB_REDRAW = 0,
    PCB_LOADMOVIE = 1,
    PCB_CLOSEMOVIE = 2,
    PCB_IMGMOUSEMOVE = 3,
    PCB_IMGMOUSEENTER = 4,
    PCB_IMGMOUSELEAVE = 5,
    PCB_IMGMOUSEDOUBLECLICK = 6,
    PCB_IMGMOUSEPRESSLEFT = 7,
    PCB_IMGMOUSERELEASELEFT = 8,
    PCB_PALMODIFIED = 9,
    PCB_FRAMECHANGED = 10,
    PCB_BEFOREREDRAW = 11,
    PCB_FINALIZEREDRAW = 12,
    PCB_ALLPLUGINSLOADED = 13,
    PCB_ROICHANGED = 14,
    PCB_BEFORERENDERCHANGE = 15,
    PCB_RENDERCHANGED = 16,
    PCB_RENDERINITIALIZED = 17,
    PCB_IMGZOOMCHANGED = 18,
    PCB_ACQUISITIONSTARTED = 19,
    PCB_ACQUISITIONSTOPPED = 20,
    PCB_IMGTRANSLATIONCHANGED = 21,
    PCB_RECORDINGSTARTED = 22,
    PCB_RECORDINGDATACOLLECTION = 23,
    PCB_RECORDINGSTOPPED = 24,
    PCB_CALIBCHANGED = 25,
    PCB_NEWQUILLON = 26,
    PCB_COMMENTSCHANGED = 27
};

// Which part of a render a grab takes; single renders ignore it.
enum GrabViewerType
{
    GRAB_ROOT = 0,   // the whole render; both halves of a dual render side by side
    GRAB_MASTER = 1, // the master half of a dual render
    GRAB_SLAVE = 2   // its slave half
};

// What the host is showing, for plug-ins that keep settings per context.
enum PluginContext
{
    ENV_NONE = 0,
    ENV_ALL = 1,
    ENV_RAW = 2,
    ENV_IMP = 3,
    ENV_VEC = 4
};

} // namespace qv

#endif
