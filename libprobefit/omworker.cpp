#include <libprobefit/omworker.h>

namespace qv {

OMWorker::~OMWorker() = default;

} // namespace qv
