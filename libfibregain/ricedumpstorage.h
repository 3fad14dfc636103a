#ifndef QV_LIBFIBREGAIN_RICEDUMPSTORAGE_H
#define QV_LIBFIBREGAIN_RICEDUMPSTORAGE_H

#include <boost/filesystem/path.hpp>

#include <QString>

namespace qv {

// Folders of the estimator's diagnostic dumps: the root W/"rice" (W the value of
// QVKQ4_WRITE, read once at construction), one session folder per storage named by its
// local creation time ("yyyy-MM-ddThh.mm.ss"), one folder per estimation inside it.
// When QVKQ4_WRITE is unset or empty the storage is inactive: it creates and removes
// nothing, and both paths it hands out are empty (callers then write no dumps).
// No lock: one thread at a time.
class RiceDumpStorage
{
public:
    // Creates the session folder (an existing one of the same name is reused); Boost's
    // filesystem error when it cannot. A negative maxDataDumps counts as 0.
    explicit RiceDumpStorage(long maxDataDumps);
    // Removes the oldest session folders of the root (this one included) so that at most
    // maxDataDumps remain. Only folders named like a session take part; other folders and
    // files stay. Filesystem errors are logged, never thrown.
    ~RiceDumpStorage();

    const boost::filesystem::path& currentSessionDumpPath() const { return m_dumpPath; }
    // Creates and returns session/<state><k> with the smallest k = 0, 1, ... not present.
    boost::filesystem::path newStateDumpPath(const QString& state);

private:
    RiceDumpStorage(const RiceDumpStorage&) = delete;
    RiceDumpStorage& operator=(const RiceDumpStorage&) = delete;

    unsigned long m_maxDataDumps;
    boost::filesystem::path m_dumpPath;
    boost::filesystem::path m_rootPath;
};

} // namespace qv

#endif
