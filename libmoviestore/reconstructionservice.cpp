#include <libmoviestore/reconstructionservice.h>

namespace qv {

IReconstructionService::~IReconstructionService() = default;

} // namespace qv
