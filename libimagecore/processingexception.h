// The processing exception lives in libbasics, below every library that throws it.
#include <libbasics/processingexception.h>
