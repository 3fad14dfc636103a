#ifndef QV_TEST_WINDOWSYNC_H
#define QV_TEST_WINDOWSYNC_H

// Waits, by events and never by time, until this program's windows, the X server and the
// window manager (when one runs) have answered everything asked of them so far, and the
// answers have been handled here: no layout, move or resize is left to come.
//
// One round: Qt's posted events and due timers are handled; a title change of a hidden window
// of Qt's own comes back on a connection of ours (the server has carried out every request Qt
// made before it); a window manager answers a frame-extents request for a window of ours (it
// has handled every request before it, and the server every request it made); a property set
// by us on Qt's hidden window comes back through Qt's own event stream (Qt has read every
// event the server sent before it). Rounds repeat until one passes without a layout, move or
// resize of any widget. Every wait is bounded; the X server is the one of $DISPLAY.

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace qv {
namespace test {

class WindowSync : public QObject, public QAbstractNativeEventFilter
{
public:
    WindowSync()
    {
        _x = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(_x))
            return;
        _root = xcb_setup_roots_iterator(xcb_get_setup(_x)).data->root;
        _stampAtom = _atom("_QV_TEST_WINDOW_SYNC");
        _wmName = _atom("WM_NAME");
        _netWmName = _atom("_NET_WM_NAME");
        _frameExtents = _atom("_NET_FRAME_EXTENTS");
        _requestFrameExtents = _atom("_NET_REQUEST_FRAME_EXTENTS");
        _supportingWm = _atom("_NET_SUPPORTING_WM_CHECK");

        _qtWindow.create();
        _qtId = xcb_window_t(_qtWindow.winId());
        _flushQt();
        // Both in force before the first round: the server has carried them out when it answers.
        const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_generic_error_t* watchError =
            xcb_request_check(_x, xcb_change_window_attributes_checked(_x, _qtId, XCB_CW_EVENT_MASK, &propertyChanges));
        _probe = xcb_generate_id(_x);
        xcb_generic_error_t* probeError =
            xcb_request_check(_x, xcb_create_window_checked(_x, XCB_COPY_FROM_PARENT, _probe, _root, 0, 0, 10, 10, 0,
                                                            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                                            XCB_CW_EVENT_MASK, &propertyChanges));
        const bool made = !watchError && !probeError;
        std::free(watchError);
        std::free(probeError);
        if (!made)
            return;
        QCoreApplication::instance()->installNativeEventFilter(this);
        QCoreApplication::instance()->installEventFilter(this);
        _ready = true;
    }
    ~WindowSync() override
    {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->removeNativeEventFilter(this);
            app->removeEventFilter(this);
        }
        xcb_disconnect(_x);
    }
    WindowSync(const WindowSync&) = delete;
    WindowSync& operator=(const WindowSync&) = delete;

    // Empty once a round passed without a layout, move or resize; else what did not come.
    std::string settle()
    {
        if (!_ready)
            return "no watch on the X server (connection or window refused)";
        for (int round = 0; round < 50; ++round) {
            _changes = 0;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (!_serverDidQtsRequests())
                return "the X server did not carry out Qt's requests";
            if (_managed() && !_windowManagerDidAll())
                return "the window manager did not answer";
            if (!_qtReadAll())
                return "Qt did not read the X server's events";
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (_changes == 0)
                return std::string();
        }
        return "the windows were still laid out, moved or resized after 50 rounds";
    }

    // Whether a window manager runs: the root names its check window.
    bool managed() { return _ready && _managed(); }

    // The window's frame as the X server shows it now: its client area where the server has
    // it, grown by the frame extents a window manager gave it. Qt brings a widget's frame
    // geometry up to date only when the window moves or resizes; a frame can come without.
    QRect frameOnServer(const QWidget& window)
    {
        const xcb_window_t id = xcb_window_t(window.winId());
        xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(_x, xcb_get_geometry(_x, id), nullptr);
        xcb_translate_coordinates_reply_t* at =
            xcb_translate_coordinates_reply(_x, xcb_translate_coordinates(_x, id, _root, 0, 0), nullptr);
        QRect client;
        if (size && at)
            client = QRect(at->dst_x, at->dst_y, size->width, size->height);
        std::free(size);
        std::free(at);
        QMargins frame;
        xcb_get_property_reply_t* extents =
            xcb_get_property_reply(_x, xcb_get_property(_x, 0, id, _frameExtents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        if (extents && extents->format == 32 && xcb_get_property_value_length(extents) == 16) {
            // left, right, top, bottom
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(extents));
            frame = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
        }
        std::free(extents);
        return client.marginsAdded(frame);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        if (type == "xcb_generic_event_t") {
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
                const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (property->window == _qtId && property->atom == _stampAtom)
                    ++_stampsSeenByQt;
            }
        }
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (watched->isWidgetType() && (t == QEvent::LayoutRequest || t == QEvent::Move || t == QEvent::Resize))
            ++_changes;
        return false;
    }

private:
    static constexpr int kStepMs = 30000;

    xcb_atom_t _atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(_x, xcb_intern_atom(_x, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    // Qt's connection sends what it holds: Qt asks the server for the pointer and waits for the
    // answer, so every request it made before has reached the server.
    static void _flushQt() { static_cast<void>(QCursor::pos()); }

    // A window manager runs: the root names its check window.
    bool _managed()
    {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(_x, xcb_get_property(_x, 0, _root, _supportingWm, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool managed = reply && xcb_get_property_value_length(reply) > 0;
        std::free(reply);
        return managed;
    }

    // Handles Qt's events until our connection reads a property change that `seen` takes; false
    // when none came within kStepMs.
    bool _waitFor(const std::function<bool(const xcb_property_notify_event_t&)>& seen)
    {
        xcb_flush(_x);
        const QDeadlineTimer deadline(kStepMs);
        while (!deadline.hasExpired()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(_x)) {
                const bool match = (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY &&
                                   seen(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
                std::free(event);
                if (match)
                    return true;
            }
            if (xcb_connection_has_error(_x))
                return false;
            QTest::qWait(1);
        }
        return false;
    }

    bool _serverDidQtsRequests()
    {
        _qtWindow.setTitle(QString::number(++_titles));
        _flushQt();
        return _waitFor([this](const xcb_property_notify_event_t& e) {
            return e.window == _qtId && (e.atom == _wmName || e.atom == _netWmName);
        });
    }

    bool _windowManagerDidAll()
    {
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = _probe;
        message.type = _requestFrameExtents;
        xcb_send_event(_x, 0, _root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        return _waitFor(
            [this](const xcb_property_notify_event_t& e) { return e.window == _probe && e.atom == _frameExtents; });
    }

    bool _qtReadAll()
    {
        const int expected = _stampsSeenByQt + 1;
        const uint32_t value = uint32_t(expected);
        xcb_change_property(_x, XCB_PROP_MODE_REPLACE, _qtId, _stampAtom, XCB_ATOM_CARDINAL, 32, 1, &value);
        xcb_flush(_x);
        return QTest::qWaitFor([&] { return _stampsSeenByQt >= expected; }, kStepMs);
    }

    xcb_connection_t* _x = nullptr;
    xcb_window_t _root = 0;
    xcb_window_t _probe = 0;
    xcb_window_t _qtId = 0;
    xcb_atom_t _stampAtom = 0, _wmName = 0, _netWmName = 0, _frameExtents = 0, _requestFrameExtents = 0,
               _supportingWm = 0;
    QWindow _qtWindow;
    bool _ready = false;
    int _titles = 0;
    int _stampsSeenByQt = 0;
    int _changes = 0;
};

// The program's one watch; it lives until exit, as the application does. Needs the application.
inline WindowSync& windowSync()
{
    static WindowSync* const sync = new WindowSync;
    return *sync;
}

} // namespace test
} // namespace qv

#endif
