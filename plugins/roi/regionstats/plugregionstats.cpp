/*
 * Reads the movie frame by frame, gathers the pixels of the fibres inside each ROI and turns them
 * into one table row per frame, which can be saved behind the ROIs in a ROI file or read back from
 * one. A null _statsTable means that no valid statistics exist: a change of the ROIs or of their
 * statistics drops it through _desynchronize, and collectStats or importStats builds it anew. The
 * collection steps share _roisWithFibers, _roiFibers, _pixOffsets and _columnIndex and depend on
 * their order. importStats reads the file remembered in _roiFileName, so importRois has to come
 * before it.
 */
#include "plugregionstats.h"

#include "extensionwidget.h"
#include "pluginguiregionstats.h"
#include "roiserializer.h"
#include "wregionstats.h"

#include <libaddonapi/plugininterface.h>
#include <libaddonapi/roi.h>
#include <libbasics/safesave.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/savefiledialog.h>
#include <libimagecore/itkimagereader.h>
#include <libjournal/logger.h>
#include <libstatcore/statbase.h>
#include <libstatcore/statsmgr.h>
#include <libutilkit/datatablesloader.h>
#include <libutilkit/datatableswriter.h>
#include <libutilkit/stringmanip.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QProgressDialog>
#include <QToolButton>

#include <cstdio>
#include <iostream>

// Moves whole seconds between the fields of y so that the microseconds can be subtracted directly.
// This changes y, so the caller must pass a copy of a value it still needs. For x = 5 s 200000 us
// and y = 3 s 900000 us, k is 1, y becomes 4 s and -100000 us, and the result is 1 s 300000 us.
extern "C" __attribute__((visibility("default"))) int _timeval_subtract(timeval* result, timeval* x, timeval* y)
{
    if (x->tv_usec < y->tv_usec) {
        const long k = (y->tv_usec - x->tv_usec) / 1000000 + 1;
        y->tv_sec += k;
        y->tv_usec -= 1000000 * k;
    }
    if (x->tv_usec - y->tv_usec > 1000000) {
        const long k = (x->tv_usec - y->tv_usec) / 1000000;
        y->tv_sec -= k;
        y->tv_usec += 1000000 * k;
    }
    result->tv_sec = x->tv_sec - y->tv_sec;
    result->tv_usec = x->tv_usec - y->tv_usec;
    return x->tv_sec < y->tv_sec ? 1 : 0;
}

namespace qv {

namespace {

Logger* regionStatsLogger() { return Logger::logger(QStringLiteral("plugins.regionstats")); }

const QString GRAPH_GROUP = QStringLiteral("graph");

// The file's name up to its first dot, next to it, with the given extension; the folder
// alone when the name holds a backslash.
QString proposedName(const QString& moviePath, const QString& extension)
{
    const QFileInfo info(moviePath);
    const QString name = info.fileName();
    if (name.contains(QLatin1Char('\\')))
        return info.path();
    // For /data/run1.v2.abc and the extension .roi this gives /data/run1.roi, as section() keeps
    // only what precedes the first dot.
    return info.path() + QLatin1Char('/') + name.section(QLatin1Char('.'), 0, 0) + extension;
}

// Appends the rows of the table to an open file as the data-table writer formats them.
bool appendRow(QFile& file, const DataTablesWriter& format, const QStringList& cells)
{
    const QByteArray line = (format.formatRow(cells) + QLatin1Char('\n')).toUtf8();
    return file.write(line) == line.size();
}

} // namespace

PlugRegionStats::PlugRegionStats(PluginInterface* parent)
    : PluginTmpl(parent), _roiMan(parent ? parent->getRoiManager() : nullptr), _smgr(new StatsMgr),
      _store(std::string("regionstats"))
{
    _nbRois = _roiMan ? _roiMan->getNbRois() : 0;
    // The serializer keeps a plain pointer to the statistics manager; being declared after _smgr
    // in the class, it is destroyed before it.
    _serializer.reset(new RoiSerializer(_roiMan, _smgr.get()));
}

PlugRegionStats::~PlugRegionStats()
{
    if (_gui)
        _gui->unsetPlugin(this);
    // The window may have no parent (no active window at its creation) and calls back into
    // this plug-in: it goes with it.
    delete _wRegionStats.data();
}

WRegionStats* PlugRegionStats::window() const { return _wRegionStats.data(); }

void PlugRegionStats::getBelongedExclusionList(std::list<QString>& groups) { groups = {GRAPH_GROUP}; }

void PlugRegionStats::getRequiredExclusionList(std::list<QString>& groups) { groups = {GRAPH_GROUP}; }

// Starts inactive, then reads stat_0, stat_1 and so on up to the first missing number, so the
// stored names must be numbered without gaps.
void PlugRegionStats::init()
{
    activate(false);
    _defaultStats.clear();
    for (int i = 0;; ++i) {
        QString value;
        if (!_store.attributeChunk().get(QStringLiteral("stat_%1").arg(i), value))
            break;
        _defaultStats.append(value);
    }
    // An empty selection is not kept: once stored, it comes back as Mean at the next init.
    if (_defaultStats.isEmpty())
        _defaultStats.append(QStringLiteral("Mean"));
}

void PlugRegionStats::closeMovie() { activate(false); }

void PlugRegionStats::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugRegionStats::activateImpl(bool on)
{
    if (on) {
        // Created at the first activation and only hidden afterwards, so later activations reuse
        // it. The QPointer turns null if a parent window destroys it, and a new one is then made.
        if (!_wRegionStats) {
            _wRegionStats = new WRegionStats(this, _roiMan, QApplication::activeWindow(), Qt::Tool);
            addFloatWindow(_wRegionStats);
            _wRegionStats->setWindowTitle(QStringLiteral("ROI Statistics Manager [") + _parent->getFileName(1) +
                                          QLatin1Char(']'));
        }
        // ROI edits go unnoticed while the callback is removed, so the count is taken afresh and
        // older results are dropped before the window shows.
        _nbRois = _roiMan ? _roiMan->getNbRois() : 0;
        _desynchronize();
        _wRegionStats->updateROI();
        _wRegionStats->show();
        _wRegionStats->setFocus(Qt::OtherFocusReason);
        registerCallback(PCB_ROICHANGED, false);
        registerCallback(PCB_CLOSEMOVIE, false);
    } else {
        if (_wRegionStats)
            _wRegionStats->hide();
        if (_roiMan)
            for (RoiBase* roi : _roiMan->_roiList)
                roi->useCustomColor(false);
        removeCallback(PCB_ROICHANGED);
        removeCallback(PCB_CLOSEMOVIE);
    }
    if (_gui)
        _gui->updateGuiState();
    _parent->requireRedrawImage();
}

// The window is updated only when the number of ROIs falls, or rises within what it can show; a
// change that keeps the number merely invalidates the results. With a maximum of 10, going from 10
// to 11 leaves the window as it is, and going from 11 to 10 updates it.
void PlugRegionStats::roiChanged()
{
    if (!_wRegionStats)
        return;
    const int n = _roiMan ? _roiMan->getNbRois() : 0;
    if ((n > _nbRois && n <= _wRegionStats->getMaxNbRois()) || n < _nbRois)
        _wRegionStats->updateROI();
    _nbRois = n;
    _desynchronize();
}

void PlugRegionStats::_desynchronize()
{
    _statsTable.reset();
    if (_wRegionStats)
        _wRegionStats->setGraphNotSynchronized();
}

std::list<QString> PlugRegionStats::getStatsNames() const { return _smgr->getStatsNames(); }

void PlugRegionStats::updateDefaultStats(QString stat)
{
    if (_defaultStats.contains(stat))
        _defaultStats.removeAll(stat);
    else
        _defaultStats.append(stat);
}

void PlugRegionStats::store()
{
    // Cleared first because init reads on to the first missing number: going from three names to
    // one would otherwise leave stat_1 and stat_2 to be read back.
    _store.attributeChunk().clear();
    for (int i = 0; i < _defaultStats.size(); ++i)
        _store.attributeChunk().set(QStringLiteral("stat_%1").arg(i), _defaultStats.at(i));
    _store.save();
}

RoiBase* PlugRegionStats::_roiAt(int id) const
{
    if (!_roiMan || _roiMan->_roiList.empty())
        return nullptr;
    auto it = _roiMan->_roiList.begin();
    // Counting starts at 1, so id 3 advances twice and an id below 1 does not advance. Past the
    // end the result is null, which the callers treat as nothing to do.
    for (int i = 1; i < id && it != _roiMan->_roiList.end(); ++i)
        ++it;
    return it == _roiMan->_roiList.end() ? nullptr : *it;
}

// A statistic the ROI already has is left alone and the table survives. Only a real addition
// changes the column layout and so invalidates the table.
void PlugRegionStats::addStatToRoi(int id, const QString& statName)
{
    RoiBase* roi = _roiAt(id);
    if (!roi || roi->getStatsNames().contains(statName))
        return;
    if (roi->addStat(_smgr->doMakeStat(statName, 0)))
        _desynchronize();
}

void PlugRegionStats::removeStatOfRoi(int id, const QString& statName)
{
    RoiBase* roi = _roiAt(id);
    if (roi && roi->getStatsNames().contains(statName) && roi->removeStat(statName))
        _desynchronize();
}

QStringList PlugRegionStats::getAttachedStatsNames(int id) const
{
    RoiBase* roi = _roiAt(id);
    return roi ? roi->getStatsNames() : QStringList();
}

QString PlugRegionStats::fileName() const { return _parent->getFileName(0); }

void PlugRegionStats::getTotalNumFrames(unsigned& nbFrames) const { _parent->getNbFrames(nbFrames); }

void PlugRegionStats::notifyFileSystemModification(const QString& path) { _parent->notifyFileSystemModification(path); }

void PlugRegionStats::redrawImage() { _parent->requireRedrawImage(); }

QWidget* PlugRegionStats::_toolButton() const
{
    if (_gui && _gui->button())
        return _gui->button();
    return _wRegionStats.data();
}

// --- Collection ------------------------------------------------------------------------

bool PlugRegionStats::collectStats()
{
    unsigned nbFrames = 0;
    _parent->getNbFrames(nbFrames);
    _removeNoFibersRois();
    if (_roisWithFibers.empty())
        return false;
    _initStatsTable(int(nbFrames));
    _statsTable->setText(0, 0, QStringLiteral("Frame #"));
    _parent->stopPlaying();
    // Without a start time, column 1 gets neither title nor values but stays in place, so the
    // statistics begin at column 2 in either case.
    const bool hasStart = _parent->getStartTime(_firstFrameTime);
    if (hasStart)
        _statsTable->setText(0, 1, QStringLiteral("Time(seconds)"));

    QProgressDialog progress(tr("Collecting statistics ..."), tr("Cancel"), 0, int(nbFrames), _toolButton());
    progress.setWindowModality(Qt::WindowModal);
    progress.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    DialogService::instance()->showProgress(progress);

    try {
        ItkImageReader<short, double> reader;
        reader.open(fileName());
        ItkImageReader<short, double>::ImagePointer image;
        int offsetsWidth = -1;
        int offsetsHeight = -1;
        bool cancelled = false;
        for (unsigned i = 0; i < nbFrames; ++i) {
            if (progress.wasCanceled()) {
                cancelled = true;
                break;
            }
            progress.setValue(int(i));
            // Updating a modal progress dialog processes events, so a click on Cancel can arrive
            // during setValue; this second test stops before another frame is read.
            if (progress.wasCanceled()) {
                cancelled = true;
                break;
            }
            _statsTable->setText(int(i) + 1, 0, QString::number(i + 1));
            timeval t {};
            if (hasStart && reader.getFrameTiming(i, t)) {
                // A fresh copy for each frame, because the subtraction modifies its last argument;
                // passing the member would shift the start time for the frames that follow.
                timeval start = _firstFrameTime;
                timeval e {};
                char buffer[128];
                // A frame stamped before the start is written as 0.000. Otherwise the microseconds
                // are cut to milliseconds and padded: 2 s 45600 us gives 2.045.
                if (_timeval_subtract(&e, &t, &start))
                    std::snprintf(buffer, sizeof buffer, "0.000");
                else
                    std::snprintf(buffer, sizeof buffer, "%d.%03ld", int(e.tv_sec), long(e.tv_usec / 1000));
                _statsTable->setText(int(i) + 1, 1, QString::fromLatin1(buffer));
            }
            if (!reader.getITKFrame(image, i, ItkImageReader<short, double>::RasterCoordinatesSpacingFromFOV)) {
                std::cerr << "Could not get the ITK frame" << std::endl;
                // The rows filled so far are dropped so that a partial table cannot pass for a
                // complete one; cancelling and exceptions follow the same rule.
                _statsTable.reset();
                reader.close();
                return false;
            }
            // Offsets follow the frame actually read: a per-fibre movie's display frame
            // need not have the size of its "width" attribute.
            const auto size = image->GetLargestPossibleRegion().GetSize();
            if (int(size[0]) != offsetsWidth || int(size[1]) != offsetsHeight) {
                offsetsWidth = int(size[0]);
                offsetsHeight = int(size[1]);
                _storeCoordsOfRoiFibers(offsetsWidth, offsetsHeight);
            }
            _statsOnAllRois(image->GetBufferPointer(), i);
        }
        if (cancelled) {
            _statsTable.reset();
            reader.close();
            return false;
        }
        progress.setValue(int(nbFrames));
        reader.close();
        return true;
    } catch (...) {
        _statsTable.reset();
        throw;
    }
}

// Entry k of _roisWithFibers and entry k of _roiFibers belong to the same ROI, so both are cleared
// and filled together. The ROI pointers are borrowed from the manager and collected again at each
// run.
void PlugRegionStats::_removeNoFibersRois()
{
    _roisWithFibers.clear();
    _roiFibers.clear();
    if (!_roiMan)
        return;
    const std::vector<float> centres = _parent->getWorldFiberCenterVec();
    const std::vector<unsigned> indices = _parent->getRasterFiberIndexVec();
    int dismissed = 0;
    for (RoiBase* roi : _roiMan->_roiList) {
        auto fibres = roi->filterRasterFibers(centres, indices);
        if (fibres.empty()) {
            ++dismissed;
        } else {
            _roisWithFibers.push_back(roi);
            _roiFibers.push_back(std::move(fibres));
        }
    }
    if (dismissed > 0)
        DialogService::instance()->warning(
            nullptr, tr("Warning!"),
            tr("Only ROI containing fiber centers are considered.\n%1 ROI%2 been dismissed.")
                .arg(dismissed)
                .arg(dismissed == 1 ? QStringLiteral(" has") : QStringLiteral(" have")),
            QMessageBox::Ok, QMessageBox::Ok);
}

// Turns each fibre's column and row into its index in the row-by-row frame buffer: in a frame 200
// wide, column 5 of row 3 becomes 3 * 200 + 5 = 605. Fibres outside the frame are left out, which
// keeps _statsOnAllRois from reading beyond the buffer.
void PlugRegionStats::_storeCoordsOfRoiFibers(int frameWidth, int frameHeight)
{
    _pixOffsets.assign(_roisWithFibers.size(), {});
    // The walk ends at the first ROI whose _id is not positive. _initStatsTable and
    // _statsOnAllRois stop by the same test, and the three have to agree or values would land
    // under the wrong titles.
    for (std::size_t k = 0; k < _roisWithFibers.size() && _roisWithFibers[k]->_id > 0; ++k) {
        std::vector<unsigned>& offsets = _pixOffsets[k];
        offsets.reserve(_roiFibers[k].size());
        for (const auto& cr : _roiFibers[k])
            if (cr.first >= 0 && cr.second >= 0 && cr.first < frameWidth && cr.second < frameHeight)
                offsets.push_back(unsigned(cr.second) * unsigned(frameWidth) + unsigned(cr.first));
    }
}

// Two ROIs with two and one statistics over 100 frames give 101 rows and 5 columns: the title row
// on top, and the frame and time columns ahead of the three statistics.
void PlugRegionStats::_initStatsTable(int nbRows)
{
    int nbStats = 0;
    for (RoiBase* roi : _roisWithFibers) {
        if (roi->_id <= 0)
            break;
        nbStats += int(roi->getStats().size());
    }
    _statsTable = std::make_shared<StatsTable>(nbRows + 1, nbStats + 2);
    _columnIndex = 2;
    for (RoiBase* roi : _roisWithFibers) {
        if (roi->_id <= 0)
            break;
        for (const QString& name : roi->getStatsNames())
            _statsTable->setText(0, _columnIndex++, name + QStringLiteral("_of_ROI") + tr("%1").arg(roi->_id));
    }
    _columnIndex = 2;
}

// _columnIndex is a cursor shared with _statsOnSingleRoi, which moves it by one per statistic. It
// stands at 2 when a frame begins and is put back there at the end, so a skipped ROI still has to
// advance it.
void PlugRegionStats::_statsOnAllRois(const short* buffer, unsigned frame)
{
    std::vector<double> pixels;
    for (std::size_t k = 0; k < _roisWithFibers.size() && _roisWithFibers[k]->_id > 0; ++k) {
        const std::vector<unsigned>& offsets = _pixOffsets[k];
        if (offsets.empty()) {
            // Every fibre of the ROI lies outside this frame: its cells stay empty.
            _columnIndex += int(_roisWithFibers[k]->getStats().size());
            continue;
        }
        pixels.resize(offsets.size());
        for (std::size_t j = 0; j < offsets.size(); ++j)
            pixels[j] = double(buffer[offsets[j]]);
        _statsOnSingleRoi(_roisWithFibers[k], pixels, frame);
    }
    _columnIndex = 2;
}

// The values have to come in the order of getStatsNames(), from which the titles were made. Each
// is written with six significant digits, so 1234.5678 becomes 1234.57.
void PlugRegionStats::_statsOnSingleRoi(RoiBase* r, const std::vector<double>& pixels, unsigned frame)
{
    const double black = double(_parent->getBlackLevel());
    for (const auto& stat : r->getStats()) {
        const double v = stat->compute(pixels);
        _statsTable->setText(int(frame) + 1, _columnIndex++, QStringLiteral("%1").arg(v - black, 0, 'g', 6));
    }
}

// --- ROI files ---------------------------------------------------------------------------

void PlugRegionStats::exportRoi()
{
    SaveFileDialog dialog(_wRegionStats, tr("Save"), proposedName(fileName(), QStringLiteral(".roi")),
                          QStringLiteral("ROI (*.roi)"), QStringLiteral("ROI"), QFileDialog::AnyFile,
                          QFileDialog::AcceptSave);
    // Stays null without a table, so the choice to save statistics is offered only when there are
    // some. The checkbox is read after run(), while the dialog still exists.
    ExtensionWidget* extension = nullptr;
    if (_statsTable) {
        extension = new ExtensionWidget(&dialog);
        extension->cbox->setText(tr("Save statistics into file"));
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(extension, grid->rowCount(), 0, 1, grid->columnCount());
        else if (dialog.layout())
            dialog.layout()->addWidget(extension);
        extension->show();
    }
    QString ext, type;
    if (!dialog.run(_roiFileName, ext, type))
        return;
    const bool withStats = extension && extension->cbox->isChecked();
    if (!_writeRoiFile(_roiFileName, withStats))
        return;
    DialogService::instance()->information(_wRegionStats, tr("Saving done"),
                                           tr("File %1 saved.").arg(StringManip::formatPath(_roiFileName, false)),
                                           QMessageBox::Ok);
    _parent->notifyFileSystemModification(_roiFileName);
}

// The whole file goes to a temporary next to the target, renamed over it only once
// complete, so a failed or cancelled save leaves any earlier file as it was.
bool PlugRegionStats::_writeRoiFile(const QString& target, bool withStats)
{
    SafeSaveGroup group;
    QString reason;
    // The temporary's own name means nothing to the user: the reason names the file saved.
    const auto failed = [&]() {
        _exportRoiFailed(QStringLiteral("Cannot write %1: %2")
                             .arg(target, reason.isEmpty() ? QStringLiteral("unknown error") : reason));
        return false;
    };
    QString error;
    const QString temporary = group.temporaryFor(target, &error);
    if (temporary.isEmpty()) {
        _exportRoiFailed(error);
        return false;
    }
    // The order is fixed: serializeRois truncates the temporary, then the marker and the table are
    // appended to it.
    if (!_serializer->serializeRois(temporary, &reason))
        return failed();
    if (withStats) {
        if (!_serializer->writeStatsMarker(temporary, &reason))
            return failed();
        // The table is appended to the temporary; _statsFileName names the file saved.
        bool saveError = false;
        _statsFileName = temporary;
        const bool ok = exportStats(saveError, &reason);
        _statsFileName = target;
        if (!ok) {
            // exportStats has already told the user about a cancellation and leaves saveError
            // false for it, so only a failed write is reported here.
            if (saveError)
                return failed();
            return false;
        }
    }
    if (!group.commit(&error)) {
        _exportRoiFailed(error);
        return false;
    }
    return true;
}

bool PlugRegionStats::exportStats(bool& saveError, QString* reason)
{
    // Counts as failed until the last step, so each early return reports a write error. A result
    // of false with saveError false therefore means that the user cancelled.
    saveError = true;
    if (!_statsTable)
        return false;
    QFile file(_statsFileName);
    const auto tell = [&]() {
        if (reason)
            *reason = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("short write");
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return tell();
    // importStats gives the loader the same two characters; changing them on one side only would
    // make saved tables unreadable.
    const DataTablesWriter format(',', '.');
    unsigned nbFrames = 0;
    getTotalNumFrames(nbFrames);
    QProgressDialog progress(tr("Exporting statistics ..."), tr("Cancel"), 0, int(nbFrames), _toolButton());
    progress.setWindowModality(Qt::WindowModal);
    DialogService::instance()->showProgress(progress);
    bool cancelled = false;
    for (int r = 0; r < _statsTable->numRows(); ++r) {
        if (progress.wasCanceled()) {
            cancelled = true;
            break;
        }
        progress.setValue(r);
        if (progress.wasCanceled()) {
            cancelled = true;
            break;
        }
        QStringList cells;
        for (int c = 0; c < _statsTable->numCols(); ++c)
            cells << _statsTable->text(r, c);
        if (!appendRow(file, format, cells))
            return tell();
    }
    // The rows written so far stay in the file named by _statsFileName. _writeRoiFile passes a
    // temporary there and does not commit it after a cancellation.
    if (cancelled)
        DialogService::instance()->warning(_wRegionStats, tr("Saving cancelled"), tr("Statistics not saved."),
                                           QMessageBox::Ok);
    // QFile buffers its writes, so a full disk may show only at the flush; the error state is
    // therefore tested once more after flushing and closing.
    const bool flushed = file.flush();
    file.close();
    if (!flushed || file.error() != QFileDevice::NoError)
        return tell();
    saveError = false;
    return !cancelled;
}

void PlugRegionStats::_exportRoiFailed(const QString& why)
{
    QV_LOG_ERROR(regionStatsLogger(), FILESYSTEM, QStringLiteral("ROI_SAVE_FAILED"),
                 QStringLiteral("ROI file %1 not saved: %2").arg(_roiFileName, why));
    DialogService::instance()->warning(
        _wRegionStats, tr("Saving failed"),
        tr("An error occured when writing into file %1.").arg(_roiFileName) + QLatin1Char('\n') + why, QMessageBox::Ok);
}

void PlugRegionStats::importRois(const QString& fileName)
{
    _desynchronize();
    _roiFileName = fileName;
    // The callback is off while the ROIs are added one by one; the single roiChanged() afterwards
    // updates the window and the count once for the whole file.
    removeCallback(PCB_ROICHANGED);
    _serializer->unserializeRois(_roiFileName);
    registerCallback(PCB_ROICHANGED, false);
    roiChanged();
    _parent->requireRedrawImage();
}

bool PlugRegionStats::importStats()
{
    int line = -1;
    try {
        // Throws when the file cannot be opened; that case ends with false and no message, whereas
        // a file without a table is reported below.
        line = _serializer->findStatsBeginLine(_roiFileName);
    } catch (const BaseException&) {
        return false;
    }
    if (line == -1) {
        DialogService::instance()->information(_wRegionStats, QString(), tr("The file contains no statistics."),
                                               QMessageBox::Ok, QMessageBox::Ok);
        return false;
    }
    std::vector<QStringList> rows;
    DataTablesLoader(_roiFileName, ',', '.').load(rows, line);
    const int nbCols = rows.empty() ? 0 : int(rows.front().size());
    _statsTable = std::make_shared<StatsTable>(int(rows.size()), nbCols);
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < nbCols; ++c)
            _statsTable->setText(r, c, rows[std::size_t(r)].at(c));
    unsigned nbFrames = 0;
    getTotalNumFrames(nbFrames);
    // One row holds the titles, so a movie of 100 frames needs exactly 101 rows. The table is
    // already in the member at this point, which is why a mismatch has to reset it.
    if (_statsTable->numRows() - 1 != int(nbFrames)) {
        DialogService::instance()->warning(_wRegionStats, QString(),
                                           tr("This movie's number of frames is incompatible with the statistics "
                                              "stored.\nWe cannot load the statistics."),
                                           QMessageBox::Ok, QMessageBox::Ok);
        _statsTable.reset();
        return false;
    }
    return true;
}

// Reads event_1, event_2 and so on up to the first missing number. Each value holds a frame number
// and a comment separated by the character of code 7, so 12 and "start" give events[12] = "start".
// Without the separator the comment is empty, a frame that is not a number counts as 0, and of two
// events on one frame the later one stays.
QMap<int, QString> PlugRegionStats::getEvents() const
{
    QMap<int, QString> events;
    for (int n = 1;; ++n) {
        QString value;
        if (!_parent->getPlugAttribute(QStringLiteral("event_%1").arg(n), value))
            return events;
        const QStringList parts = value.split(QChar(7));
        events[parts.value(0).toInt()] = parts.value(1);
    }
}

} // namespace qv
