#ifndef QV_WSOVABROWSER_H
#define QV_WSOVABROWSER_H

#include <libfilenav/wbrowser.h>

namespace qv {

// The viewer program's browser. `privileged`: the user holds the maker's staff or the
// developers' role; `tileMode`: the desktop allows the tiled window layout. Both are
// kept for the features that depend on them and logged when the window is built.
class WSovaBrowser : public WBrowser
{
    Q_OBJECT
public:
    WSovaBrowser(QWidget* parent, Qt::WindowFlags flags, bool privileged, bool tileMode);
    ~WSovaBrowser() override;

    bool isPrivileged() const { return _privileged; }
    // A new login changes who uses the window.
    void setPrivileged(bool privileged);
    bool isTileMode() const { return _tileMode; }

private:
    bool _privileged;
    bool _tileMode;
};

} // namespace qv

#endif
