/*
 * Observers that answer an optimiser's iteration events: two report progress, and one can end the
 * run. In the reporting classes the non-const Execute() forwards to the const one, which does the
 * work. The bound check acts only in the non-const overload, because stopping changes the
 * optimiser.
 */
#include <libtilemerge/zrvOptimizerCommandIterationUpdate.h>

#include <libitkextras/itkFRPRPatchOptimizer.h>
#include <libutilkit/progressreporter.h>

#include <itkLBFGSBOptimizer.h>

#include <algorithm>
#include <iostream>

namespace itk {

void OptimizerCommandIterationUpdate::Execute(Object* caller, const EventObject& event)
{
    // The cast selects the const overload; without it this call would recurse into itself without
    // end.
    Execute(static_cast<const Object*>(caller), event);
}

void OptimizerCommandIterationUpdate::Execute(const Object* caller, const EventObject& event)
{
    // Events derived from IterationEvent pass this test too.
    if (!IterationEvent().CheckEvent(&event))
        return;
    if (const auto* frpr = dynamic_cast<const FRPRPatchOptimizer*>(caller)) {
        if (frpr->GetCurrentLineIteration() != 0)
            return;
        std::cout << frpr->GetCurrentIteration() << "   " << frpr->GetCurrentCost() << "   ";
        if (frpr->GetCurrentPosition().GetSize() <= 6)
            std::cout << frpr->GetCurrentPosition() << "   ";
        std::cout << std::endl;
    } else if (const auto* lbfgsb = dynamic_cast<const LBFGSBOptimizer*>(caller)) {
        std::cout << lbfgsb->GetCurrentIteration() << "   " << lbfgsb->GetValue() << "   ";
        if (lbfgsb->GetCurrentPosition().GetSize() <= 6)
            std::cout << lbfgsb->GetCurrentPosition() << "   ";
        // This branch also ends the line with the norm of the projected gradient.
        std::cout << lbfgsb->GetInfinityNormOfProjectedGradient() << std::endl;
    }
}

void OptimizerCommandIterationUpdateForReporter::Execute(Object* caller, const EventObject& event)
{
    Execute(static_cast<const Object*>(caller), event);
}

void OptimizerCommandIterationUpdateForReporter::Execute(const Object*, const EventObject& event)
{
    // The caller is not examined, so an iteration of whatever object is observed advances the
    // reporter.
    if (!IterationEvent().CheckEvent(&event))
        return;
    if (reporter && reporter->isActive())
        reporter->increment(increment);
}

void FRPRPatchCommandIterationRigidBoundCheck::Execute(Object* caller, const EventObject& event)
{
    if (!IterationEvent().CheckEvent(&event))
        return;
    auto* frpr = dynamic_cast<FRPRPatchOptimizer*>(caller);
    if (!frpr)
        return;
    const auto& p = frpr->GetCurrentPosition();
    // A shorter position is checked only as far as it goes: with two parameters the third bound is
    // ignored. Both bound vectors need at least n elements, as the indexing is unchecked.
    const unsigned int n = std::min<unsigned int>(p.GetSize(), 3u);
    for (unsigned int i = 0; i < n; ++i) {
        if (p[i] > upperbound[i] || p[i] < lowerbound[i]) {
            frpr->StopOptimization();
            return;
        }
    }
}

// A const caller cannot be stopped, so this overload does nothing.
void FRPRPatchCommandIterationRigidBoundCheck::Execute(const Object*, const EventObject&) {}

} // namespace itk
