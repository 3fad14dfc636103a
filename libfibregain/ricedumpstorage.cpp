/*
 * Creates a time-stamped folder at construction, hands out numbered subfolders while in use and
 * prunes old sessions at destruction. Empty paths mark the inactive state, which the later methods
 * test before touching the disk. The date format in the constructor and the pattern in
 * isSessionFolderName must change together, or new folders would no longer be pruned.
 */
#include <libfibregain/ricedumpstorage.h>

#include <libjournal/logger.h>
#include <libsettings/env.h>

#include <boost/filesystem/operations.hpp>

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>
#include <vector>

namespace qv {

namespace {

Logger* const dumpLogger = Logger::logger("rice.ricedumpstorage");

// Session folder names: "yyyy-MM-ddThh.mm.ss".
bool isSessionFolderName(const std::string& name)
{
    // A 'd' stands for a digit, other characters for themselves. sizeof counts the terminating
    // zero, hence 20 - 1 = 19 characters. Just the shape is tested, so a month of 99 passes.
    static const char pattern[] = "dddd-dd-ddTdd.dd.dd";
    if (name.size() != sizeof(pattern) - 1)
        return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
        const bool ok =
            pattern[k] == 'd' ? std::isdigit(static_cast<unsigned char>(name[k])) != 0 : name[k] == pattern[k];
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// The sign is tested before the cast, since -1 would otherwise wrap to a huge limit and nothing
// would be pruned.
RiceDumpStorage::RiceDumpStorage(long maxDataDumps) : m_maxDataDumps(maxDataDumps > 0 ? (unsigned long)maxDataDumps : 0)
{
    const std::string writable = SimpleSingleton<EnvConfig>::instance()->getEnv("QVKQ4_WRITE");
    if (writable.empty())
        return;
    m_rootPath = boost::filesystem::path(writable) / "rice";
    const QString dateStr = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'hh.mm.ss"));
    m_dumpPath = m_rootPath / dateStr.toStdString();
    boost::filesystem::create_directories(m_dumpPath);
}

RiceDumpStorage::~RiceDumpStorage()
{
    if (m_rootPath.empty())
        return;
    // An exception leaving a destructor would end the program.
    try {
        std::vector<boost::filesystem::path> sessions;
        // Paths are collected first, so nothing is deleted while the folder is being iterated.
        for (boost::filesystem::directory_iterator it(m_rootPath), end; it != end; ++it)
            if (boost::filesystem::is_directory(it->status()) && isSessionFolderName(it->path().filename().string()))
                sessions.push_back(it->path());
        if (sessions.size() <= m_maxDataDumps)
            return;
        // Date-time names sort oldest first.
        std::sort(sessions.begin(), sessions.end());
        // Cannot wrap, thanks to the return above. With five sessions and a limit of 3, the two
        // oldest go.
        const std::size_t nRemove = sessions.size() - m_maxDataDumps;
        for (std::size_t k = 0; k < nRemove; ++k)
            boost::filesystem::remove_all(sessions[k]);
    } catch (const std::exception& e) {
        QV_LOG_WARNING(dumpLogger, IMPROCESS, QString(),
                       QStringLiteral("Pruning of the dump folder %1 failed: %2")
                           .arg(QString::fromLocal8Bit(m_rootPath.string().c_str()), QString::fromLocal8Bit(e.what())));
    }
}

boost::filesystem::path RiceDumpStorage::newStateDumpPath(const QString& state)
{
    if (m_dumpPath.empty())
        return boost::filesystem::path();
    const std::string name = QFile::encodeName(state).toStdString();
    boost::filesystem::path p;
    // Gaps are filled: if numbers 0 and 2 exist, the result is 1.
    for (unsigned long k = 0;; ++k) {
        p = m_dumpPath / (name + std::to_string(k));
        if (!boost::filesystem::exists(p))
            break;
    }
    boost::filesystem::create_directories(p);
    return p;
}

} // namespace qv
