#ifndef QV_QVASSERT_H
#define QV_QVASSERT_H

#include <libbasics/locationinfo.h>

class QString;

namespace qv {

// Receives the text of a failed assertion for the root logger; installed by the logging layer.
using AssertLogHook = void (*)(const QString& text, const LocationInfo& location);
void setAssertLogHook(AssertLogHook hook);

// Prints "qvAssert failed. ..." to the debug output, hands it to the log hook and
// throws a CriticalException coded "ASSERT" with that text.
[[noreturn]] void assertFailed(const QString& message, const LocationInfo& location);

} // namespace qv

#define qvAssert(cond, message)                                                                                        \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::qv::assertFailed((message), ::qv::LocationInfo(__FILE__, __func__, __LINE__));                           \
    } while (0)

#endif
