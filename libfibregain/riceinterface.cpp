#include <libfibregain/riceinterface.h>

namespace qv {

RiceInterface::~RiceInterface() {}

} // namespace qv
