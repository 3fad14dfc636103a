#ifndef QV_ROISERIALIZER_H
#define QV_ROISERIALIZER_H

#include <QString>

namespace qv {

class RoiManager;
class StatsMgr;

// The ROI file: the marker line "# zrv roi file V1.0", one line per ROI of the manager
// (written and read by the ROI classes), then optionally an empty line, the marker
// "# zrv statistics table V1.0" and the statistics table. Borrows both managers.
class RoiSerializer
{
public:
    RoiSerializer(RoiManager* rmgr, StatsMgr* smgr);

    // Creates or truncates the file and writes the ROIs; false, the file removed, on failure,
    // with the system's reason in *reason when given.
    bool serializeRois(const QString& fileName, QString* reason = nullptr);
    // Appends the empty line and the statistics marker; false when it cannot be written.
    bool writeStatsMarker(const QString& fileName, QString* reason = nullptr);
    // Appends the ROIs of the file, from line 1 to the first line without a ROI, to the
    // manager with their statistics. A bad line is logged and reported ("Error during
    // import"); the ROIs read before it stay.
    void unserializeRois(const QString& fileName);
    // Line number of the table's first line; -1 without a table (also when the marker is
    // the last line). An unreadable file raises IOFileException "RS_FSBL_OPEN".
    int findStatsBeginLine(const QString& fileName);

private:
    RoiManager* _rmgr;
    StatsMgr* _smgr;
};

} // namespace qv

#endif
