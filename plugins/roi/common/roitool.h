/*
 * Holds the class templates from which the ROI tools are built: a plug-in base, its button, and
 * two mouse state machines on top of the base. Switching a tool on subscribes it to the left
 * press; an accepted press adds move and release, and the release drops these and waits for the
 * next press. One machine creates a ROI and gives it away, the other borrows one from the ROI
 * manager. A mouse handler first checks the state, so a stray event changes nothing.
 */
#ifndef QV_ROITOOL_H
#define QV_ROITOOL_H

// What the one-button ROI tools share: the plug-in side (group "roi", switched off by a
// movie load, bound to the one tool-bar button) and the button itself. Compiled into each
// tool's library.

#include <libaddonapi/plugintmpl.h>
#include <libaddonapi/roi.h>
#include <libaddonapi/wpluginpanel.h>
#include <libsettings/env.h>

#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QToolButton>
#include <list>

namespace qv {

// Self: the tool's plug-in class; G: its GUI class.
template <class Self, class G>
class RoiToolPlugin : public PluginTmpl<G>
{
public:
    explicit RoiToolPlugin(PluginInterface* host) : PluginTmpl<G>(host) {}

    void getBelongedExclusionList(std::list<QString>& groups) override { groups = {QStringLiteral("roi")}; }
    void getRequiredExclusionList(std::list<QString>& groups) override { groups = {QStringLiteral("roi")}; }
    void init() override { this->registerCallback(PCB_LOADMOVIE, false); }
    void loadMovie() override { this->activate(false); }

protected:
    // The GUI is given the concrete tool type. The cast holds only if Self is the class that
    // derives from this template.
    void _setTypedPlugin() override
    {
        if (this->_gui)
            this->_gui->setPlugin(static_cast<Self*>(this));
    }
    void _refreshGui()
    {
        if (this->_gui)
            this->_gui->updateGuiState();
    }
    void _redraw()
    {
        if (this->_parent)
            this->_parent->requireRedrawImage();
    }
    RoiManager* _manager() { return this->_parent ? this->_parent->getRoiManager() : nullptr; }
    // Covers the redraw and mouse callbacks the tools register at any stage, so a tool switched
    // off in mid-drag keeps none of them. PCB_LOADMOVIE is left out on purpose of scope: it
    // belongs to init and outlasts activation.
    void _unsubscribeAll()
    {
        for (PlugCallbackType t :
             {PCB_REDRAW, PCB_IMGMOUSEMOVE, PCB_IMGMOUSEPRESSLEFT, PCB_IMGMOUSERELEASELEFT, PCB_IMGMOUSEDOUBLECLICK})
            this->removeCallback(t);
    }
};

// The checkable button of a tool. Its object name is the tool's key.
template <class P>
class RoiToolGui : public ToggledPluginGui<P>
{
public:
    enum Separator
    {
        NoSeparator,
        SeparatorBefore,
        SeparatorAfter
    };

    // guiClass: the translation context of the tool tip.
    RoiToolGui(const char* key, const char* icon, const char* guiClass, const char* tip, Separator sep)
        : _key(key), _icon(icon), _guiClass(guiClass), _tip(tip), _sep(sep)
    {}

    QString name() const override { return QString::fromLatin1(_key); }
    QPixmap getIcon() const { return QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QString::fromLatin1(_icon)); }

    void createUserInterface(WPluginPanel* panel) override
    {
        if (_sep == SeparatorBefore)
            panel->addSeparator();
        _btn = new QToolButton;
        _btn->setObjectName(name());
        _btn->setIcon(QIcon(getIcon()));
        _btn->setCheckable(true);
        panel->addWidget(_btn);
        QObject::connect(_btn, &QToolButton::toggled, this, &RoiToolGui::_activateCallback);
        // The text is looked up at run time in the context of the concrete GUI class, so _guiClass
        // must match the context given to QT_TRANSLATE_NOOP there.
        const QString tip = QCoreApplication::translate(_guiClass, _tip);
        _btn->setToolTip(tip);
        _btn->setWhatsThis(tip);
        if (_sep == SeparatorAfter)
            panel->addSeparator();
    }

    void enable(bool on) override { this->_enableButton(_btn, on); }
    bool enabled() override { return _btn && _btn->isEnabled(); }

    void updateGuiState() override { this->_showActivation(_btn); }

    // Runs on a toggle of the button; before a plug-in is set the toggle has no effect.
    void _activateCallback(bool on) override
    {
        if (this->_plugin)
            this->_plugin->activate(on);
    }

    QToolButton* button() const { return _btn; }

protected:
    QToolButton* _btn = nullptr;

private:
    // These are bare pointers, not copies, so the strings must outlive the button, as the literals
    // passed by the tools do.
    const char* _key;
    const char* _icon;
    const char* _guiClass;
    const char* _tip;
    Separator _sep;
};

// Rectangle and circle: press, drag the second handle, release hands the ROI over.
template <class Self, class G, class R>
class RoiDragShapeTool : public RoiToolPlugin<Self, G>
{
public:
    enum State
    {
        NOTHING = 0,
        DRAWING = 1
    };

    explicit RoiDragShapeTool(PluginInterface* host) : RoiToolPlugin<Self, G>(host) {}
    ~RoiDragShapeTool() override { delete _roi; }

    void redraw() override
    {
        if (_roi)
            _roi->draw();
    }

    void imageMousePressLeft() override
    {
        if (_state != NOTHING)
            return;
        // A shape can still be here if the tool was switched on again during a drag, because
        // activateImpl(true) resets the state but keeps _roi.
        delete _roi;
        _roi = new R;
        const float x = this->_parent->getImageMouseX();
        const float y = this->_parent->getImageMouseY();
        // Both handles start at the pressed point, so the shape begins with no extent: a press at
        // (10, 20) adds (10, 20) twice, and the drag then moves one of them.
        _roi->addHandle(x, y);
        _roi->addHandle(x, y);
        for (PlugCallbackType t : {PCB_IMGMOUSEMOVE, PCB_IMGMOUSERELEASELEFT, PCB_REDRAW})
            this->registerCallback(t, false);
        _state = DRAWING;
        this->_redraw();
    }

    void imageMouseMove() override
    {
        if (_state != DRAWING)
            return;
        const float x = this->_parent->getImageMouseX();
        const float y = this->_parent->getImageMouseY();
        _roi->moveHandle(x, y);
        this->_redraw();
    }

    void imageMouseReleaseLeft() override
    {
        if (_state != DRAWING)
            return;
        // The member is cleared before the hand-over, so neither redraw nor the destructor touches
        // a ROI that the manager now holds. Without a manager the shape is deleted here.
        RoiBase* roi = _roi;
        _roi = nullptr;
        if (RoiManager* m = this->_manager())
            m->add(roi);
        else
            delete roi;
        // Redraw goes too, as the tool has no shape of its own to draw until the next press, which
        // registers it again.
        for (PlugCallbackType t : {PCB_IMGMOUSEMOVE, PCB_IMGMOUSERELEASELEFT, PCB_REDRAW})
            this->removeCallback(t);
        this->registerCallback(PCB_IMGMOUSEPRESSLEFT, false);
        _state = NOTHING;
        this->_redraw();
    }

    R* roi() const { return _roi; }
    State state() const { return _state; }

protected:
    void activateImpl(bool on) override
    {
        if (on) {
            this->registerCallback(PCB_REDRAW, false);
            this->registerCallback(PCB_IMGMOUSEPRESSLEFT, false);
        } else {
            // Switching off during a drag discards the unfinished shape; it does not reach the
            // manager.
            this->_unsubscribeAll();
            delete _roi;
            _roi = nullptr;
        }
        _state = NOTHING;
        this->_refreshGui();
        this->_redraw();
    }

    // Owned by the tool from the press until the release passes it on.
    R* _roi = nullptr;
    State _state = NOTHING;
};

// Move and warp: press on a handle grabs its ROI (owned by the ROI manager); a drag
// translates the whole ROI (move, inside the image only) or moves that handle (warp).
template <class Self, class G, bool Translate>
class RoiGrabTool : public RoiToolPlugin<Self, G>
{
public:
    enum State
    {
        NOTHING = 0,
        MOVING = 1
    };

    explicit RoiGrabTool(PluginInterface* host) : RoiToolPlugin<Self, G>(host) {}

    void redraw() override
    {
        if (_roi)
            _roi->draw();
    }

    void imageMousePressLeft() override
    {
        if (_state != NOTHING)
            return;
        const float x = this->_parent->getImageMouseX();
        const float y = this->_parent->getImageMouseY();
        RoiManager* m = this->_manager();
        // With no manager, or no handle at this point, the state stays NOTHING and no move or
        // release callback is added, so the drag is ignored.
        _roi = m ? m->getRoiGrabbedHandle(x, y) : nullptr;
        if (!_roi)
            return;
        _xorg = x;
        _yorg = y;
        for (PlugCallbackType t : {PCB_IMGMOUSEMOVE, PCB_IMGMOUSERELEASELEFT, PCB_REDRAW})
            this->registerCallback(t, false);
        _state = MOVING;
        this->_redraw();
    }

    void imageMouseMove() override
    {
        if (_state != MOVING)
            return;
        const float x = this->_parent->getImageMouseX();
        const float y = this->_parent->getImageMouseY();
        // This is a plain if on a template constant, so both branches must compile for either kind
        // of tool.
        if (Translate) {
            // Positions off the image are dropped; the next one inside catches up.
            if (x < 0.0f || x > this->_parent->imageWorldWidth() || y < 0.0f || y > this->_parent->imageWorldHeight())
                return;
            // The shift is the step since the last position used: a press at x = 10 and moves to
            // 13 and 15 shift by 3 and then 2. A dropped position leaves _xorg alone, so 10, off
            // the image, 14 shifts by 4 in one go.
            _roi->translateShape(x - _xorg, y - _yorg);
            _xorg = x;
            _yorg = y;
        } else {
            _roi->moveHandle(x, y);
        }
        this->_redraw();
    }

    void imageMouseReleaseLeft() override
    {
        if (_state != MOVING)
            return;
        // Only the pointer is dropped; the ROI lives on in the manager, already changed in place
        // by the moves.
        _roi = nullptr;
        for (PlugCallbackType t : {PCB_IMGMOUSEMOVE, PCB_IMGMOUSERELEASELEFT, PCB_REDRAW})
            this->removeCallback(t);
        this->registerCallback(PCB_IMGMOUSEPRESSLEFT, false);
        _state = NOTHING;
    }

    RoiBase* roi() const { return _roi; }
    State state() const { return _state; }

protected:
    void activateImpl(bool on) override
    {
        if (on) {
            this->registerCallback(PCB_REDRAW, false);
            this->registerCallback(PCB_IMGMOUSEPRESSLEFT, false);
        } else {
            this->_unsubscribeAll();
        }
        _roi = nullptr;
        _state = NOTHING;
        this->_refreshGui();
        this->_redraw();
    }

    // Borrowed from the ROI manager, so this class does not delete it.
    RoiBase* _roi = nullptr;
    // The last mouse position applied, in image coordinates; only the translating variant reads
    // it.
    float _xorg = 0.0f;
    float _yorg = 0.0f;
    State _state = NOTHING;
};

} // namespace qv

#endif
