/*
 * Defines the interface's virtual destructor out of line, with default behaviour.
 */
#include <librobustfit/rrel_objective.h>

rrel_objective::~rrel_objective() = default;
