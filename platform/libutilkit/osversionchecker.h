#ifndef QV_OSVERSIONCHECKER_H
#define QV_OSVERSIONCHECKER_H

#include <QString>
#include <cstdint>

namespace qv {

// A version of the desktop system the viewer's tile mode was tuned for; 0.0.0 on the
// systems the suite now runs on.
struct MacOSVersion
{
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t bugFix = 0;

    MacOSVersion() = default;
    // True when lower <= this <= upper, compared as (major, minor, bugFix); bounds included.
    bool isSupported(MacOSVersion lower, MacOSVersion upper) const;
};

// Reports the running system in the log at start-up.
class OSVersionChecker
{
public:
    OSVersionChecker();

    // One information record on "utilkit.osversionchecker" ("OS_VERSION"): the kernel's
    // uname fields and the distribution's PRETTY_NAME from /etc/os-release.
    void logVersionAndStatus() const;
    MacOSVersion getMacOSVersion() const { return MacOSVersion(); }

    // The record's text, e.g. "system=[Linux] release=[6.1.0] machine=[x86_64]
    // distribution=[Debian GNU/Linux 12 (bookworm)] status=[supported]".
    QString describe() const;
};

} // namespace qv

#endif
