#ifndef QV_STRINGMANIP_H
#define QV_STRINGMANIP_H

#include <QString>

namespace qv {

class StringManip
{
public:
    // A path for display: native separators, control characters shown as "?"; with elide, a
    // path longer than 60 characters keeps its start and end around "...".
    static QString formatPath(const QString& path, bool elide);
};

} // namespace qv

#endif
