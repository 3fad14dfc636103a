// The ITK-style error macro lives in libitkextras, below every library that throws such texts.
#include <libitkextras/itkerrormacro.h>
