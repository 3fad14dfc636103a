#ifndef LIBTILEMERGE_ZRVOPTIMIZERCOMMANDITERATIONUPDATE_H
#define LIBTILEMERGE_ZRVOPTIMIZERCOMMANDITERATIONUPDATE_H

#include <itkCommand.h>
#include <itkObjectFactory.h>

#include <vector>

namespace qv {
class ProgressReporter;
}

namespace itk {

// Console trace of an optimiser: on an IterationEvent of an FRPRPatchOptimizer (first point of
// each line search only) or of an LBFGSBOptimizer, writes the iteration, the cost and, for at
// most 6 parameters, the position to the standard output. Other callers are ignored.
class OptimizerCommandIterationUpdate : public Command
{
public:
    typedef OptimizerCommandIterationUpdate Self;
    typedef Command Superclass;
    typedef SmartPointer<Self> Pointer;
    itkNewMacro(Self);
    itkTypeMacro(OptimizerCommandIterationUpdate, Command);

    void Execute(Object* caller, const EventObject& event) override;
    void Execute(const Object* caller, const EventObject& event) override;

protected:
    OptimizerCommandIterationUpdate() = default;
    ~OptimizerCommandIterationUpdate() override = default;
};

// Reports `increment` of the reporter's range at every IterationEvent. The reporter is not
// owned; it must outlive the optimisation or be reset to null.
class OptimizerCommandIterationUpdateForReporter : public Command
{
public:
    typedef OptimizerCommandIterationUpdateForReporter Self;
    typedef Command Superclass;
    typedef SmartPointer<Self> Pointer;
    itkNewMacro(Self);
    itkTypeMacro(OptimizerCommandIterationUpdateForReporter, Command);

    void Execute(Object* caller, const EventObject& event) override;
    void Execute(const Object* caller, const EventObject& event) override;

    float increment = 0.01f;
    qv::ProgressReporter* reporter = nullptr;

protected:
    OptimizerCommandIterationUpdateForReporter() = default;
    ~OptimizerCommandIterationUpdateForReporter() override = default;
};

// Stops an FRPRPatchOptimizer as soon as its current position leaves the box
// [lowerbound, upperbound] (angle, x, y; strict comparisons, a point on a bound stays).
class FRPRPatchCommandIterationRigidBoundCheck : public Command
{
public:
    typedef FRPRPatchCommandIterationRigidBoundCheck Self;
    typedef Command Superclass;
    typedef SmartPointer<Self> Pointer;
    itkNewMacro(Self);
    itkTypeMacro(FRPRPatchCommandIterationRigidBoundCheck, Command);

    void Execute(Object* caller, const EventObject& event) override;
    void Execute(const Object* caller, const EventObject& event) override;

    std::vector<double> upperbound = std::vector<double>(3, 1e10);
    std::vector<double> lowerbound = std::vector<double>(3, -1e10);

protected:
    FRPRPatchCommandIterationRigidBoundCheck() = default;
    ~FRPRPatchCommandIterationRigidBoundCheck() override = default;
};

} // namespace itk

#endif
