/*
 * Writes the ROIs and the statistics marker to a text file and finds them again when reading.
 * Writing goes in steps that each open the file by name: serializeRois creates it and
 * writeStatsMarker appends the marker, after which the caller appends the table itself. Reading is
 * split the same way, with unserializeRois taking the ROI lines and findStatsBeginLine telling
 * where the table starts.
 */
#include "roiserializer.h"

#include <libaddonapi/roi.h>
#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libstatcore/statsmgr.h>

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace qv {

namespace {

const QString ROIFILE_FLAG = QStringLiteral("# zrv roi file");
// Searched for without the version suffix, so a marker that carries another version is found as
// well.
const QString STATS_FLAG = QStringLiteral("# zrv statistics table");
const QString VERSION_SUFFIX = QStringLiteral(" V1.0");

Logger* serializerLog() { return Logger::logger(QStringLiteral("plugins.regionstats.roiserializer")); }

bool writeWhole(QFile& f, const QByteArray& bytes) { return f.write(bytes) == bytes.size(); }

void tell(QString* reason, const QFile& f)
{
    if (reason)
        *reason = f.error() != QFileDevice::NoError ? f.errorString() : QStringLiteral("short write");
}

// Appends bytes to the file; false, with the reason, when they cannot all be written.
bool append(const QString& fileName, const QByteArray& bytes, QString* reason)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        tell(reason, f);
        return false;
    }
    bool ok = writeWhole(f, bytes);
    ok = f.flush() && ok;
    f.close();
    if (ok && f.error() == QFileDevice::NoError)
        return true;
    tell(reason, f);
    return false;
}

} // namespace

RoiSerializer::RoiSerializer(RoiManager* rmgr, StatsMgr* smgr) : _rmgr(rmgr), _smgr(smgr) {}

bool RoiSerializer::serializeRois(const QString& fileName, QString* reason)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        tell(reason, f);
        return false;
    }
    bool ok = writeWhole(f, (ROIFILE_FLAG + VERSION_SUFFIX + QLatin1Char('\n')).toLatin1());
    // The header has to be out of the buffer before the ROIs append to the same file through their
    // own handles. flush() stands first in the expression so that it runs even after a failed
    // write.
    ok = f.flush() && ok;
    f.close();
    if (!ok || f.error() != QFileDevice::NoError) {
        tell(reason, f);
        QFile::remove(fileName);
        return false;
    }
    // Every ROI opens the file by name and appends its own line.
    for (RoiBase* roi : _rmgr->_roiList) {
        if (!roi->serialize(fileName)) {
            // The ROI tells no reason: the same line again does.
            append(fileName, (roi->toLine() + QLatin1Char('\n')).toLatin1(), reason);
            QFile::remove(fileName);
            return false;
        }
    }
    return true;
}

bool RoiSerializer::writeStatsMarker(const QString& fileName, QString* reason)
{
    // The leading newline makes the empty line at which unserializeRois stops, so the table is not
    // taken for ROIs.
    return append(fileName, (QLatin1Char('\n') + STATS_FLAG + VERSION_SUFFIX + QLatin1Char('\n')).toLatin1(), reason);
}

void RoiSerializer::unserializeRois(const QString& fileName)
{
    // One pass over the file; line 0, the header, is not looked at.
    std::unique_ptr<RoiFileReader> reader;
    for (;;) {
        QString names;
        RoiBase* roi = nullptr;
        try {
            // Opened inside the try, so that an exception from opening the file is reported like
            // one from a bad line.
            if (!reader) {
                reader = std::make_unique<RoiFileReader>(fileName);
                reader->skipLine();
            }
            roi = reader->next(names);
        } catch (const BaseException& e) {
            QV_LOG_ERROR(serializerLog(), SOFTWARE, QStringLiteral("EXCEPTION_CAUGHT"),
                         QStringLiteral("Exception caught. %1").arg(e.catchLogStr(false)));
            DialogService::instance()->warning(
                nullptr, QCoreApplication::translate("qv::RoiSerializer", "Error during import"),
                QCoreApplication::translate("qv::RoiSerializer", "An error occurred when loading the roi.\n") + e.msg(),
                QMessageBox::Ok);
            return;
        }
        if (!roi)
            return;
        _rmgr->add(roi);
        // The names are separated by spaces: two names add two statistics, and an empty text adds
        // none.
        for (const QString& name : names.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            roi->addStat(_smgr->doMakeStat(name, 0));
        roi->_hasDefStats = true;
    }
}

int RoiSerializer::findStatsBeginLine(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        QV_THROW(IOFileException, serializerLog(), SOFTWARE, QStringLiteral("RS_FSBL_OPEN"),
                 QStringLiteral("Unable to open ") + fileName, QString());
    int count = 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        ++count;
        if (QString::fromLatin1(line).contains(STATS_FLAG))
            break;
    }
    // With the marker on the seventh line, count is 7, which is the zero-based number of the line
    // after it. atEnd() covers two cases at once: no marker found, and a marker with nothing
    // behind it.
    return f.atEnd() ? -1 : count;
}

} // namespace qv
