/*
 * Reports a failed assertion in a fixed order: debug output, then the installed hook, then a
 * CriticalException, all carrying the same text.
 */
#include <libbasics/qvassert.h>

#include <libbasics/baseexception.h>

#include <QDebug>
#include <atomic>

namespace qv {

namespace {
std::atomic<AssertLogHook> g_hook {nullptr};
}

void setAssertLogHook(AssertLogHook hook) { g_hook = hook; }

void assertFailed(const QString& message, const LocationInfo& location)
{
    const QString text =
        QStringLiteral("qvAssert failed. Message : %1. Function : %2. File : %3#%4")
            .arg(message, QString::fromLatin1(location.getMethodName()), QString::fromLatin1(location.getFileName()))
            .arg(location.getLineNumber());
    qDebug().noquote() << text;
    // Loaded once, so the pointer tested is the one called even if another thread replaces the
    // hook meanwhile.
    if (AssertLogHook hook = g_hook.load())
        hook(text, location);
    throw CriticalException(text, SOFTWARE, QStringLiteral("ASSERT"), QString(), location);
}

} // namespace qv
