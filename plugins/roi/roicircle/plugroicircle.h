/*
 * Instantiates the generic drag-a-shape tool for RoiCircle and gives it a button; mouse handling
 * is inherited from the template.
 */
#ifndef QV_PLUGROICIRCLE_H
#define QV_PLUGROICIRCLE_H

#include "roitool.h"

namespace qv {

class PluginGuiRoiCircle;

// Circle ROIs: press at the centre, drag to the rim, release.
class PlugRoiCircle : public RoiDragShapeTool<PlugRoiCircle, PluginGuiRoiCircle, RoiCircle>
{
public:
    explicit PlugRoiCircle(PluginInterface* host) : RoiDragShapeTool(host) {}
    const char* plugName() const override { return "roicircle"; }
};

class PluginGuiRoiCircle : public RoiToolGui<PlugRoiCircle>
{
public:
    // QT_TRANSLATE_NOOP passes the text on untranslated and merely marks it for extraction under
    // this context.
    PluginGuiRoiCircle()
        : RoiToolGui("roicircle", "/share/icon/roi/roicircle.png", "qv::PluginGuiRoiCircle",
                     QT_TRANSLATE_NOOP("qv::PluginGuiRoiCircle", "Create Circle ROI"), NoSeparator)
    {}
};

} // namespace qv

#endif
