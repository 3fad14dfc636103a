/*
 * Implements the estimator with empty bodies and constant answers, so a caller can run the usual
 * sequence of calls while no calibration is computed and no output is written.
 */
#include <libfibregain/ricenoop.h>

namespace qv {

RiceNoOp::RiceNoOp() {}

RiceNoOp::~RiceNoOp() {}

void RiceNoOp::init(const ConstFloatRange&, const ConstFloatRange&, const ConstFloatRange&, const ConstFloatRange&) {}

RiceInterface::State RiceNoOp::processFrame(const ConstFloatRange&, float, float) { return NeedsMoreFrames; }

RiceInterface::EstimationMode RiceNoOp::estimateCalibration(const FloatRange&, const FloatRange&) { return None; }

void RiceNoOp::resetCalibration(const ConstFloatRange&, const ConstFloatRange&) {}

void RiceNoOp::notifyProbeMotion() {}

} // namespace qv
