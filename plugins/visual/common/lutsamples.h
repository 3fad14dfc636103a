#ifndef QV_PLUGINS_LUTSAMPLES_H
#define QV_PLUGINS_LUTSAMPLES_H
// The sampling of the palette plug-ins lives with the automatic contrast helper, which
// the players use too.
#include <libutilkit/lutsamples.h>

#endif
