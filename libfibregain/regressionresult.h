#ifndef QV_LIBFIBREGAIN_REGRESSIONRESULT_H
#define QV_LIBFIBREGAIN_REGRESSIONRESULT_H

#include <libutilkit/enumclass.h>

#include <cstdint>

namespace qv {

// Line a·x + b·y + c = 0 fitted to the signals x, y of the two fibres of one edge.
// Nothing normalises a and b; slope() and intercept() read the line as y = slope·x + intercept.
struct RegressionResult
{
    struct Outcome : EnumClass<Outcome>
    {
        enum Enum
        {
            Singular = 0,
            IterationLimitReached = 1,
            ConvergedToTol = 2
        };
        Outcome(Enum e = Singular) : EnumClass(e) {}
        static EnumClassNames enumNames();
    };

    double slope() const { return -a / b; }
    double intercept() const { return -c / b; }

    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    Outcome outcome;
    // 0 for a failed fit.
    double goodnessOfFit = 0.0;
    // Robust scale of the residuals (robust method only).
    double scale = 0.0;
    // Iterations used (robust method only).
    std::uint32_t numIterations = 0;
};

} // namespace qv

#endif
