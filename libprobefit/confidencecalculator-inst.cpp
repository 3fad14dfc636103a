/*
 * Compiles the one instantiation that the header declares extern.
 */
#include <libprobefit/confidencecalculator.hxx>

namespace qv {
template class ConfidenceCalculator<LabelImage2DType>;
}
