#ifndef QV_PLUGREGIONSTATS_H
#define QV_PLUGREGIONSTATS_H

#include "statstable.h"

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <list>
#include <memory>
#include <sys/time.h>
#include <vector>

namespace qv {

class PluginGuiRegionStats;
class RoiBase;
class RoiManager;
class RoiSerializer;
class StatsMgr;
class WRegionStats;

// Signal of the fibres inside the viewer's ROIs over all frames of the open movie: owns
// the statistics table (row 0 titles, column 0 frame numbers, column 1 times, then one
// column per statistic of each ROI holding fibres), keeps it in step with the ROIs, and
// saves and loads ROI files. GUI thread only.
class PlugRegionStats : public PluginTmpl<PluginGuiRegionStats>
{
    Q_OBJECT
public:
    explicit PlugRegionStats(PluginInterface* parent);
    ~PlugRegionStats() override;

    const char* plugName() const override { return "regionstats"; }
    void getBelongedExclusionList(std::list<QString>& groups) override;
    void getRequiredExclusionList(std::list<QString>& groups) override;
    void init() override;
    void closeMovie() override;
    void roiChanged() override;

    // Builds the table over all frames behind a progress dialog; false when no ROI holds
    // a fibre, on cancel, or when a frame cannot be read (no table then). The movie
    // reader's exceptions pass through.
    bool collectStats();
    // Null when the statistics are not up to date; the plug-in keeps ownership.
    StatsTable* getStatsTable() const { return _statsTable.get(); }
    std::list<QString> getStatsNames() const;
    QStringList getDefaultStats() const { return _defaultStats; }
    void updateDefaultStats(QString stat);
    void store();
    // id: 1-based position in the ROI manager's list (below 1: the first ROI).
    void addStatToRoi(int id, const QString& statName);
    void removeStatOfRoi(int id, const QString& statName);
    QStringList getAttachedStatsNames(int id) const;
    QString fileName() const;
    QString statsFileName() const { return _statsFileName; }
    void getTotalNumFrames(unsigned& nbFrames) const;
    void notifyFileSystemModification(const QString& path);
    void redrawImage();

    // ROI files.
    void exportRoi();
    // reason, when given, receives the system's reason of a failed write.
    bool exportStats(bool& saveError, QString* reason = nullptr);
    void importRois(const QString& fileName);
    bool importStats();
    // Event flags "event_%1" of the movie: frame number to comment.
    QMap<int, QString> getEvents() const;

    WRegionStats* window() const;
    RoiManager* roiManager() const { return _roiMan; }

protected:
    void activateImpl(bool on) override;
    void _setTypedPlugin() override;

private:
    void _desynchronize();
    void _removeNoFibersRois();
    void _storeCoordsOfRoiFibers(int frameWidth, int frameHeight);
    void _initStatsTable(int nbRows);
    void _statsOnAllRois(const short* buffer, unsigned frame);
    void _statsOnSingleRoi(RoiBase* r, const std::vector<double>& pixels, unsigned frame);
    // "An error occured when writing into file ...", then the file that could not be written and
    // why (also logged).
    void _exportRoiFailed(const QString& why);
    bool _writeRoiFile(const QString& target, bool withStats);
    RoiBase* _roiAt(int id) const;
    QWidget* _toolButton() const;

    QPointer<WRegionStats> _wRegionStats;
    std::shared_ptr<StatsTable> _statsTable;
    RoiManager* _roiMan;
    std::vector<RoiBase*> _roisWithFibers;
    std::unique_ptr<StatsMgr> _smgr;
    std::unique_ptr<RoiSerializer> _serializer;
    int _columnIndex = 2;
    timeval _firstFrameTime {};
    QString _roiFileName;
    QString _statsFileName;
    // Per ROI of _roisWithFibers, its fibres' (column, row) and their frame offsets.
    std::vector<std::vector<std::pair<int, int>>> _roiFibers;
    std::vector<std::vector<unsigned>> _pixOffsets;
    QStringList _defaultStats;
    PlugDataStorage _store;
    int _nbRois = 0;
};

} // namespace qv

// Normalising subtraction result = x - y; 1 when the result is negative.
extern "C" int _timeval_subtract(timeval* result, timeval* x, timeval* y);

#endif
