// Plug-in modules for the plug-in manager's tests; QV_TEST_MODULE selects the variant:
// 1 good, 2 without pluginGuiFactory, 3 with a throwing factory, 4 a hook throwing
// std::runtime_error, 5 a hook throwing qv::CriticalException, 6 a panel widget whose
// paint handler throws std::runtime_error the first time, 7 a call queued on the plug-in
// object that throws std::runtime_error, 8 a single-shot timer on a child of the plug-in
// object that throws qv::CriticalException, 9 a call queued on the application object,
// which no plug-in owns, that throws std::runtime_error, 10 a zero-delay single-shot timer
// without a context object that throws std::runtime_error, 11 a floating window (listed
// with addFloatWindow) whose child widget's paint handler throws std::runtime_error the
// first time, 12 a zero-delay single-shot timer without a context object, started after
// handling events twice with nothing else to handle, that throws std::runtime_error, 13 a
// panel button ("signalsource") whose own press handler runs, which its hook clicks at the
// first frame, 14 a slot of its GUI connected to the pressed() signal of 13's button, which
// starts a 10 ms single-shot timer without a context object that throws std::runtime_error,
// 15 a QTimer of its object that throws std::runtime_error every 50 ms, 16 a witness that
// logs "TEST_WITNESS" when its hook runs for the fourth frame, 17 a 10 ms single-shot timer
// without a context object that starts the next one while its plug-in object lives and
// throws std::runtime_error once it has gone (its player closed), 18 the same, which starts
// a zero-delay single-shot timer without a context object that throws std::runtime_error
// instead, 19 a panel button ("renamer") whose press handler renames it and which its hook
// presses through a queued call, 20 a slot with its plug-in object as the context object,
// connected to the name change of 19's button, which starts a 10 ms single-shot timer without
// a context object that throws std::runtime_error, 21 a queued call that closes its player,
// 22 unsaved edits ("pending edits of <movie>") and work under way ("Pending work on <movie>")
// that it lists for the end of the program, then logs "TEST_LISTED" 2.5 s later, once the
// end's copy of those lists was taken (every second) (7 to 13, 15 and 17 to 22 start theirs at
// the first frame). Each writes its key through
// osdRenderText when its PCB_FRAMECHANGED hook runs.
#include <libaddonapi/plugintmpl.h>
#include <libaddonapi/wpluginpanel.h>
#include <libbasics/baseexception.h>
#include <libcontrols/runningwork.h>
#include <libjournal/logger.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <stdexcept>

#if QV_TEST_MODULE == 1
#define QV_KEY "good"
#elif QV_TEST_MODULE == 2
#define QV_KEY "noguifactory"
#elif QV_TEST_MODULE == 3
#define QV_KEY "throwingfactory"
#elif QV_TEST_MODULE == 4
#define QV_KEY "hookruntime"
#elif QV_TEST_MODULE == 6
#define QV_KEY "widgetpaint"
#elif QV_TEST_MODULE == 7
#define QV_KEY "queuedcall"
#elif QV_TEST_MODULE == 8
#define QV_KEY "timercritical"
#elif QV_TEST_MODULE == 9
#define QV_KEY "unownedcall"
#elif QV_TEST_MODULE == 10
#define QV_KEY "zerotimer"
#elif QV_TEST_MODULE == 11
#define QV_KEY "floatwindow"
#elif QV_TEST_MODULE == 12
#define QV_KEY "idlezero"
#elif QV_TEST_MODULE == 13
#define QV_KEY "signalsource"
#elif QV_TEST_MODULE == 14
#define QV_KEY "slottimer"
#elif QV_TEST_MODULE == 15
#define QV_KEY "repeating"
#elif QV_TEST_MODULE == 16
#define QV_KEY "witness"
#elif QV_TEST_MODULE == 17
#define QV_KEY "latetimer"
#elif QV_TEST_MODULE == 18
#define QV_KEY "latecall"
#elif QV_TEST_MODULE == 19
#define QV_KEY "renamer"
#elif QV_TEST_MODULE == 20
#define QV_KEY "namedslot"
#elif QV_TEST_MODULE == 21
#define QV_KEY "closer"
#elif QV_TEST_MODULE == 22
#define QV_KEY "pending"
#else
#define QV_KEY "hookcritical"
#endif

namespace {

class ModuleGui;

class PaintOnceWidget : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (_painted)
            return;
        _painted = true;
        throw std::runtime_error("paint failed");
    }

private:
    bool _painted = false;
};

// A button whose own press handler renames it.
class RenamedOnPress : public QToolButton
{
protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        setObjectName(objectName() + QStringLiteral("+"));
        QToolButton::mousePressEvent(e);
    }
};

class ModulePlugin : public qv::PluginTmpl<ModuleGui>
{
public:
    explicit ModulePlugin(qv::PluginInterface* host) : qv::PluginTmpl<ModuleGui>(host) {}
    const char* plugName() const override { return QV_KEY; }
    void init() override { registerCallback(qv::PCB_FRAMECHANGED, false); }
    void frameChanged() override;

protected:
    void _setTypedPlugin() override;

private:
    bool _started = false;
    int _frames = 0;
#if QV_TEST_MODULE == 22
    std::unique_ptr<qv::UnsavedWork> _unsaved;
    std::unique_ptr<qv::RunningWork> _running;
#endif
};

class ModuleGui : public qv::ToggledPluginGui<ModulePlugin>
{
public:
    QString name() const override { return QStringLiteral(QV_KEY); }
    void createUserInterface(qv::WPluginPanel* panel) override
    {
#if QV_TEST_MODULE == 6
        auto* widget = new PaintOnceWidget;
        widget->setFixedSize(24, 24);
        panel->addWidget(widget);
#elif QV_TEST_MODULE == 13
        button = new QToolButton;
        button->setObjectName(QStringLiteral(QV_KEY));
        panel->addWidget(button);
#elif QV_TEST_MODULE == 14
        if (auto* source = panel->findChild<QAbstractButton*>(QStringLiteral("signalsource")))
            connect(source, &QAbstractButton::pressed, this,
                    [] { QTimer::singleShot(10, [] { throw std::runtime_error("slot timer failed"); }); });
#elif QV_TEST_MODULE == 19
        button = new RenamedOnPress;
        button->setObjectName(QStringLiteral(QV_KEY));
        panel->addWidget(button);
#elif QV_TEST_MODULE == 20
        renamer = panel->findChild<QAbstractButton*>(QStringLiteral("renamer"));
#else
        (void)panel;
#endif
    }
    void enable(bool on) override { _on = on; }
    bool enabled() override { return _on; }
    void updateGuiState() override {}
    void _activateCallback(bool on) override
    {
        if (_plugin)
            _plugin->activate(on);
    }

    QToolButton* button = nullptr;
    QAbstractButton* renamer = nullptr;

private:
    bool _on = false;
};

#if QV_TEST_MODULE == 17 || QV_TEST_MODULE == 18
// Due again and again while the plug-in object lives, then once more after it went.
void lateChain(QPointer<QObject> self)
{
    QTimer::singleShot(10, [self] {
        if (self) {
            lateChain(self);
            return;
        }
#if QV_TEST_MODULE == 17
        throw std::runtime_error("late timer failed");
#else
        QTimer::singleShot(0, [] { throw std::runtime_error("late call failed"); });
#endif
    });
}
#endif

void ModulePlugin::frameChanged()
{
    _parent->osdRenderText(QStringLiteral(QV_KEY));
#if QV_TEST_MODULE == 16
    if (++_frames == 4)
        qv::Logger::logger("test.witness")
            ->log(qv::LogLevel::getInfo(), qv::SOFTWARE, QStringLiteral("TEST_WITNESS"),
                  QStringLiteral("The fourth frame is shown."), QV_LOCATION);
#endif
#if QV_TEST_MODULE == 4
    throw std::runtime_error("hook failed");
#elif QV_TEST_MODULE == 5
    throw qv::CriticalException(QStringLiteral("hook failed"), qv::SOFTWARE, QStringLiteral("TEST_HOOK"));
#elif QV_TEST_MODULE >= 7
    if (_started)
        return;
    _started = true;
#if QV_TEST_MODULE == 7
    QMetaObject::invokeMethod(
        this, [] { throw std::runtime_error("queued call failed"); }, Qt::QueuedConnection);
#elif QV_TEST_MODULE == 8
    QTimer::singleShot(50, new QObject(this), [] {
        throw qv::CriticalException(QStringLiteral("timer failed"), qv::SOFTWARE, QStringLiteral("TEST_TIMER"));
    });
#elif QV_TEST_MODULE == 9
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { throw std::runtime_error("unowned call failed"); }, Qt::QueuedConnection);
#elif QV_TEST_MODULE == 10
    QTimer::singleShot(0, [] { throw std::runtime_error("zero timer failed"); });
#elif QV_TEST_MODULE == 12
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QTimer::singleShot(0, [] { throw std::runtime_error("deferred refresh failed"); });
#elif QV_TEST_MODULE == 13
    if (_gui && _gui->button)
        _gui->button->click();
#elif QV_TEST_MODULE == 17 || QV_TEST_MODULE == 18
    lateChain(this);
#elif QV_TEST_MODULE == 19
    QMetaObject::invokeMethod(
        this,
        [button = QPointer<QToolButton>(_gui ? _gui->button : nullptr)] {
            if (!button)
                return;
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(button, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(button, &release);
        },
        Qt::QueuedConnection);
#elif QV_TEST_MODULE == 20
    if (_gui && _gui->renamer)
        connect(_gui->renamer, &QObject::objectNameChanged, this,
                [] { QTimer::singleShot(10, [] { throw std::runtime_error("named timer failed"); }); });
#elif QV_TEST_MODULE == 21
    QMetaObject::invokeMethod(
        this,
        [player = QPointer<QWidget>(_parent->playerWidget())] {
            if (player)
                player->window()->close();
        },
        Qt::QueuedConnection);
#elif QV_TEST_MODULE == 22
    const QString movie = _parent->movieFileName(true);
    _unsaved = std::make_unique<qv::UnsavedWork>([movie] { return QStringLiteral("pending edits of %1").arg(movie); });
    _running = std::make_unique<qv::RunningWork>(QStringLiteral("Pending work on %1").arg(movie),
                                                 _parent->playerWidget(), [] {});
    QTimer::singleShot(2500, this, [] {
        qv::Logger::logger("test.pending")
            ->log(qv::LogLevel::getInfo(), qv::SOFTWARE, QStringLiteral("TEST_LISTED"),
                  QStringLiteral("The pending edits and work are listed."), QV_LOCATION);
    });
#elif QV_TEST_MODULE == 15
    auto* timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, [] { throw std::runtime_error("repeating timer failed"); });
    timer->start(50);
#elif QV_TEST_MODULE == 11
    auto* window = new QWidget(QApplication::activeWindow(), Qt::Tool);
    window->setWindowTitle(QStringLiteral(QV_KEY));
    window->resize(160, 120);
    addFloatWindow(window);
    auto* child = new PaintOnceWidget;
    child->setParent(window);
    child->setGeometry(8, 8, 64, 64);
    window->show();
#endif
#endif
}

void ModulePlugin::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const char* pluginName() { return QV_KEY; }

extern "C" __attribute__((visibility("default"))) qv::PluginBase* pluginFactory(qv::PluginInterface* host)
{
#if QV_TEST_MODULE == 3
    (void)host;
    throw std::runtime_error("factory failed");
#else
    return new ModulePlugin(host);
#endif
}

#if QV_TEST_MODULE != 2
extern "C" __attribute__((visibility("default"))) qv::PluginGuiBase* pluginGuiFactory() { return new ModuleGui; }
#endif
