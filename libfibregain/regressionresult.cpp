/*
 * Maps each regression outcome to its text name for EnumClass.
 */
#include <libfibregain/regressionresult.h>

namespace qv {

EnumClassNames RegressionResult::Outcome::enumNames()
{
    return {
        {Singular, "Singular"}, {IterationLimitReached, "IterationLimitReached"}, {ConvergedToTol, "ConvergedToTol"}};
}

} // namespace qv
