#ifndef QV_PARTFILE_H
#define QV_PARTFILE_H

#include <QString>

namespace qv {

// Outputs that may replace a user's file are written under a temporary name in the output's
// folder and renamed over it only when complete: the file of that name is then either the old
// one or the whole new one.

// "<fileName>.part-<12 hex digits>", unique across processes.
QString partFileName(const QString& fileName);

// Renames tempName over fileName (one step within a folder), which keeps its mode when it
// exists; on failure tempName is removed, fileName is left as it was, and the result is false.
bool commitPartFile(const QString& tempName, const QString& fileName);

} // namespace qv

#endif
