/*
 * Makes the timer fire once, with a default interval of zero.
 */
#include "nicedtimer.h"

namespace qv {

NicedTimer::NicedTimer(QObject* parent) : QTimer(parent)
{
    setSingleShot(true);
    setInterval(0);
}

} // namespace qv
