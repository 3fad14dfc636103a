/*
 * Collects movies in a sortable list, then joins them into a single file the user names. The list
 * operations go through one model, whose signals refresh the base folder line, the join button and
 * the warning about unreadable files. A join runs inside _slotConcatenate(): headers are checked,
 * a resizing policy and a name are asked for, and the joiner writes to a part file that is
 * committed at the end. Meanwhile the joiner's progress reaches _progressReport(), which lets
 * events through and turns the cancel flag into an exception. Failures and cancels end in two
 * catch blocks that drop the progress window and the part file.
 */
#include <libmediaout/wfileconcatenation.h>

#include <libbasics/baseexception.h>
#include <libbasics/dirchecker.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/runningwork.h>
#include <libcontrols/savefiledialog.h>
#include <libcontrols/wmsgboxinformative.h>
#include <libjournal/logger.h>
#include <libmediaout/partfile.h>
#include <libmoviestore/imagereader.h>
#include <libsettings/env.h>
#include <libutilkit/filesystemnotifier.h>
#include <libutilkit/progressreporter.h>
#include <libutilkit/stringmanip.h>

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QItemSelectionModel>

#include <algorithm>

namespace qv {

namespace {

Logger* s_logger = Logger::logger("browser.wfileconcatenation");

// Gives the free function below the class's translation context; inside the members the inherited
// QObject tr() is found first.
QString tr(const char* text) { return QCoreApplication::translate("qv::WFileConcatenation", text); }

// Logs the technical reason in English and throws a translated text that names the file without
// its folder. It never returns, so _checkSizes() can go on using the values it tested;
// _slotConcatenate() catches the exception.
[[noreturn]] void refuseHeader(const char* logged, const QString& file)
{
    QV_LOG_ERROR(s_logger, SOFTWARE, QStringLiteral("BADINPUT"), QString::fromLatin1(logged));
    throw IOFileException(tr("Error while reading %1 header, file may be corrupted.").arg(QFileInfo(file).fileName()),
                          SOFTWARE, QStringLiteral("BADINPUT"));
}

} // namespace

WFileConcatenation::WFileConcatenation(QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f)
{
    PartFile::removeLeftoversOfEndedRunsOnce();
    setupUi(this);
    const QString icons = Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/actions/");
    addButton->setIcon(QIcon(icons + QStringLiteral("edit_add.png")));
    delButton->setIcon(QIcon(icons + QStringLiteral("edit_remove.png")));
    viewButton->setIcon(QIcon(icons + QStringLiteral("view_file.png")));
    acqtimeSortingRadioButton->setChecked(true);

    // The ids are cast straight to FileListModel::Sorting in _slotSortingChanged(), so they must
    // stay equal to the enumerator values.
    auto* group = new QButtonGroup(this);
    group->addButton(acqtimeSortingRadioButton, 0);
    group->addButton(alphaSortingRadioButton, 1);
    group->addButton(filetimeSortingRadioButton, 2);
    group->addButton(userSortingRadioButton, 3);
    filetimeSortingRadioButton->hide();

    connect(concatenateButton, &QPushButton::clicked, this, &WFileConcatenation::_slotConcatenate);
    connect(addButton, &QToolButton::clicked, this, &WFileConcatenation::_slotAddButtonClicked);
    connect(delButton, &QToolButton::clicked, this, &WFileConcatenation::_slotDelButtonClicked);
    connect(upButton, &QToolButton::clicked, this, &WFileConcatenation::_slotUpButtonClicked);
    connect(downButton, &QToolButton::clicked, this, &WFileConcatenation::_slotDownButtonClicked);
    connect(viewButton, &QToolButton::clicked, this, &WFileConcatenation::_slotViewButtonClicked);
    // idClicked follows clicks of the user and not setChecked(), so _moveRows() can check the user
    // order button without a new sort being asked for here.
    connect(group, &QButtonGroup::idClicked, this, &WFileConcatenation::_slotSortingChanged);

    _fileListModel = new FileListModel(this);
    // Must agree with the radio button checked above, as setChecked() does not reach the model.
    _fileListModel->sort(FileListModel::AcquisitionTime);
    _fileListModel->setSupportedDragActions(Qt::CopyAction);
    fileListView->setModel(_fileListModel);
    fileListView->setDragEnabled(true);
    fileListView->setAcceptDrops(true);
    fileListView->setDropIndicatorShown(true);
    fileListView->setDragDropMode(QAbstractItemView::DragDrop);

    // The activated index is dropped by the connection: activating a row views the whole
    // selection, as the view button does.
    connect(fileListView, &QListView::activated, this, &WFileConcatenation::_slotViewButtonClicked);
    connect(_fileListModel, &FileListModel::basedirChanged, this, &WFileConcatenation::_slotBasedirChanged);
    connect(_fileListModel, &FileListModel::invalidFiles, this, &WFileConcatenation::_slotInvalidFiles);
    connect(_fileListModel, &QAbstractItemModel::rowsInserted, this, &WFileConcatenation::_slotFilesChanged);
    connect(_fileListModel, &QAbstractItemModel::rowsRemoved, this, &WFileConcatenation::_slotFilesChanged);
    connect(_fileListModel, &QAbstractItemModel::modelReset, this, &WFileConcatenation::_slotFilesChanged);
}

WFileConcatenation::~WFileConcatenation() = default;

// The invalid index means that no position in the list is asked for, unlike the add button, which
// passes the current row.
void WFileConcatenation::addFiles(const QStringList& files) { _fileListModel->addFiles(files, QModelIndex()); }

void WFileConcatenation::setSorting(FileListModel::Sorting sorting) { _fileListModel->sort(sorting); }

void WFileConcatenation::clear() { _fileListModel->removeRows(0, _fileListModel->rowCount()); }

// Padding and scaling up both give frames of the largest width and height, scaling down the
// smallest. Averaging leaves one frame per movie, so the number of movies counts instead of their
// frames. Two movies of 512 by 512 with 10 and 20 frames at 2 bytes give 2 * 512 * 512 * 30 +
// 200000 = 15928640 bytes, or 1248576 when averaged.
std::int64_t WFileConcatenation::estimatedBytes(MovieJoiner::ResizingPolicy policy, int minWidth, int maxWidth,
                                                int minHeight, int maxHeight, const std::vector<int>& nframes,
                                                bool average, int pixBytes)
{
    const bool smallest = policy == MovieJoiner::ResizeToSmallest;
    // Width, height and frames are 64-bit before they are multiplied; in int the product could
    // overflow and slip under the limit. A side below 2 is counted as 2.
    const std::int64_t width = std::max(2, smallest ? minWidth : maxWidth);
    const std::int64_t height = std::max(2, smallest ? minHeight : maxHeight);
    std::int64_t frames = 0;
    if (average)
        frames = std::int64_t(nframes.size());
    else
        for (int n : nframes)
            frames += n;
    return std::int64_t(pixBytes) * width * height * frames + 200000;
}

// Reads the header of each file once and gathers what estimatedBytes() needs. A missing pixel
// type, a missing size or a pixel type unlike the first file's throws, while a different size only
// turns the result to false. For an empty list it returns true with the minimums at the largest
// int and the maximums at 0, so those must not be used as sizes.
bool WFileConcatenation::_checkSizes(const QStringList& files, int& minWidth, int& maxWidth, int& minHeight,
                                     int& maxHeight, std::vector<int>& nframes, int& pixBytes)
{
    nframes.clear();
    nframes.reserve(std::size_t(files.size()));
    // Starting values that the first movie replaces in both directions: no int width is above the
    // one, and no positive width is below the other.
    minWidth = minHeight = 2147483647;
    maxWidth = maxHeight = 0;
    pixBytes = 2;
    bool sameSizes = true;
    if (files.isEmpty())
        return true;
    QVImagePixelType type0 = QV_UNKNOWN;
    int width0 = 0;
    int height0 = 0;
    for (int k = 0; k < files.size(); ++k) {
        ImageReader reader(files[k]);
        QVImagePixelType type = QV_UNKNOWN;
        if (!reader.pixType(type))
            refuseHeader("Invalid input: no pixel info available", files[k]);
        if (k == 0) {
            type0 = type;
            // The type of the first movie stands for all, since any other type throws below. A
            // type of fewer than 8 bits would divide to 0 and is counted as 1 byte.
            pixBytes = std::max(1, GetPixBits(type) / 8);
        } else if (type != type0) {
            QV_LOG_ERROR(s_logger, SOFTWARE, QStringLiteral("BADINPUT"),
                         QStringLiteral("Invalid input, all movies must have the same pixel type"));
            throw IOFileException(tr("Movies contents are incompatible."), SOFTWARE, QStringLiteral("BADINPUT"));
        }
        int w = 0;
        int h = 0;
        if (!reader.width(w) || !reader.height(h))
            refuseHeader("Invalid input: no size info available", files[k]);
        nframes.push_back(int(reader.nbFrames()));
        minWidth = std::min(minWidth, w);
        maxWidth = std::max(maxWidth, w);
        minHeight = std::min(minHeight, h);
        maxHeight = std::max(maxHeight, h);
        if (k == 0) {
            width0 = w;
            height0 = h;
        } else if (w != width0 || h != height0) {
            // The loop goes on after a difference, because the extremes and the frame counts must
            // cover all the files.
            sameSizes = false;
        }
    }
    return sameSizes;
}

// Runs the whole join before it returns; the window stays alive through the events processed by
// _progressReport(). Until the output name is accepted, the early returns leave nothing to undo,
// as neither the progress window nor the part file exists yet. From then on, the ways out are
// success, which closes this window, and the two catch blocks, which leave it open with its list
// intact.
void WFileConcatenation::_slotConcatenate()
{
    QStringList files = _fileListModel->stringList();
    if (files.isEmpty())
        return;
    // Beside the output, so that it takes the output's name in one step; removed on every way
    // out that did not.
    std::unique_ptr<PartFile> tmpOutput;
    // Declared outside the try block so that the handlers can tell whether a name had been chosen
    // when the join stopped.
    QString output;
    try {
        bool ok = true;
        MovieJoiner::ResizingPolicy policy = MovieJoiner::Pad;
        const QString baseDir = _fileListModel->basedir();
        // The model holds names relative to its base folder, while the header check and the joiner
        // open full paths.
        for (QString& f : files)
            f = baseDir + QLatin1Char('/') + f;

        int minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, pixBytes = 2;
        std::vector<int> nframes;
        const bool sameSizes = _checkSizes(files, minWidth, maxWidth, minHeight, maxHeight, nframes, pixBytes);
        if (!sameSizes) {
            const QStringList items = {tr("Pad smaller images with background color without resizing"),
                                       tr("Scale up smaller images"), tr("Scale down bigger images")};
            const QString choice = DialogService::instance()->getItem(
                this, tr("Resizing options"),
                tr("Input files do not all have the same size. Scale information will be lost.\nPlease choose one "
                   "resizing option:"),
                items, 0, &ok, Qt::Tool);
            // The dialog hands back the translated text, so its position in items decides: 1
            // scales up, 2 scales down, and 0 or a text not found (-1) pads. The order of items
            // and these numbers must change together.
            const int pos = items.indexOf(choice);
            policy = pos == 1   ? MovieJoiner::ResizeToBiggest
                     : pos == 2 ? MovieJoiner::ResizeToSmallest
                                : MovieJoiner::Pad;
        }
        // Bytes per pixel of the movies' own type: 32-bit and float movies fail here, not late.
        if (estimatedBytes(policy, minWidth, maxWidth, minHeight, maxHeight, nframes, averageCheckBox->isChecked(),
                           pixBytes) > maxJoinBytes) {
            // The limit counts the whole result, not one movie. Frames of 1024 by 1024 at 4 bytes
            // take 4194304 bytes each, so 511 of them pass and 512 are refused.
            DialogService::instance()->information(
                this, tr("Files too large"),
                tr("The files are too large to be concatenated. The sum of movie sizes should not exceed 2 GB."),
                QMessageBox::Ok);
            return;
        }
        if (!ok)
            return;

        SaveFileDialog saveDialog(this, tr("Choose Concatenated File Name"), QString(), tr("Zrv movies (*.zrv)"),
                                  QString(), QFileDialog::AnyFile, QFileDialog::AcceptSave);
        saveDialog.setDirectory(baseDir);
        // A name typed without a suffix gets the movie's (and Qt's overwrite question names
        // that file); a name with one is kept.
        saveDialog.setDefaultSuffix(QStringLiteral("zrv"));
        QString ext;
        QString filetype;
        if (!saveDialog.run(output, ext, filetype))
            return;

        // Reset first: setting the modal window's value processes events, and a cancel may come then.
        _cancel = false;
        // Both sums start again with each join; left over from an earlier one, they would start
        // the bar too far along.
        _progress = 0.0f;
        _lastReporting = 0.0f;
        _progressDialog.reset(
            new QProgressDialog(tr("Concatenation in progress"), tr("Cancel"), 0, 100, this, Qt::Tool));
        _progressDialog->setModal(true);
        connect(_progressDialog.get(), &QProgressDialog::canceled, this, &WFileConcatenation::_slotCancel);
        _progressDialog->setValue(0);
        DialogService::instance()->showProgress(*_progressDialog);

        // The end of the program and a close of this window cancel the join as its Cancel does.
        const RunningWork work(QStringLiteral("Join of %1 movies into %2").arg(files.size()).arg(output), this, [this] {
            // This callback outlives the progress window: work exists until the try block ends,
            // and the window is already reset when close() is called below. Emitting canceled()
            // takes the same path as the button, through _slotCancel().
            if (_progressDialog)
                emit _progressDialog->canceled();
        });
        tmpOutput = std::make_unique<PartFile>(output);
        if (!tmpOutput->open())
            throw IOFileException(tmpOutput->errorString(), FILESYSTEM, QStringLiteral("OWR"));
        {
            // The reporter works on a total of 1.0, which _progressReport() shows as 100. An
            // InterruptException thrown there has to pass out through join() to reach the handler
            // below.
            ProgressReporter reporter([this](double inc) { _progressReport(static_cast<float>(inc)); }, 1.0);
            MovieJoiner::join(files, tmpOutput->path(), -replaySpeedSpinBox->value(), averageCheckBox->isChecked(),
                              policy, reporter.subtask(1.0), output);
        }
        // One step: the old output stays whole until the new one replaces it.
        if (!tmpOutput->commit())
            throw IOFileException(tr("Unable to overwrite output file.") + QLatin1Char('\n') + tmpOutput->errorString(),
                                  SOFTWARE, QStringLiteral("OWR"));
        tmpOutput.reset();
        // Told only after the commit, so that whoever looks at the folder then finds the finished
        // movie under its final name.
        SimpleSingleton<FileSystemNotifier>::instance()->notifyFileSystemModification(output);
        // The modal progress window must be gone before the next call, which may open a box of its
        // own.
        _progressDialog.reset();
        _reportOutputElsewhere(output);
        close();
    } catch (const IOFileException& e) {
        // The progress window goes before the warning box opens, and the part file before the log
        // says that nothing was written.
        _progressDialog.reset();
        tmpOutput.reset();
        // The output is still empty when a header was refused, and the text then leaves out the
        // "into" part. Path and message are put in by one arg() call, so a "%3" inside a path is
        // not taken for a place marker.
        QV_LOG_ERROR(s_logger, e.origin(), QStringLiteral("CONCATENATION_FAILED"),
                     QStringLiteral("Join of %1 movies%2 failed, nothing was written: %3")
                         .arg(files.size())
                         .arg(output.isEmpty() ? QString() : QStringLiteral(" into ") + output, e.getMessage()));
        WMsgBoxInformative::warning(this, tr("Concatenation failed"), tr("File concatenation failed."), e.getMessage(),
                                    QMessageBox::Ok, QMessageBox::NoButton);
    } catch (const InterruptException&) {
        // A cancel was the user's wish, so it is logged as information and no box is shown.
        _progressDialog.reset();
        tmpOutput.reset();
        // The interrupt comes from a progress report, thus before the commit: a file found under
        // the output name is the earlier one, untouched.
        s_logger->log(
            LogLevel::getInfo(), USEREVENT, QStringLiteral("CONCATENATION_CANCELLED"),
            QStringLiteral("Join into %1 cancelled: nothing was written%2")
                .arg(output, QFileInfo::exists(output) ? QStringLiteral(", the file there is as it was") : QString()),
            QV_LOCATION);
    }
    _progressDialog.reset();
}

// Asks for the shown folder at the end of the join, so a change of folder during a long join is
// taken into account. An empty answer counts as elsewhere, and the box then appears.
void WFileConcatenation::_reportOutputElsewhere(const QString& output)
{
    const QString shown = _shownFolder ? _shownFolder() : _fileListModel->basedir();
    // Compares the folders themselves through DirChecker rather than their path texts, which may
    // differ for one folder.
    if (!shown.isEmpty() && DirChecker::isSameFile(QFileInfo(output).absolutePath(), shown))
        return;
    DialogService::instance()->information(this, tr("Concatenation done"),
                                           tr("The concatenated movie was saved outside the folder shown, as %1.")
                                               .arg(StringManip::formatPath(output, false)),
                                           QMessageBox::Ok);
}

// Receives the share of the work done since the last call, not the total. The cancel test comes
// first, so a click delivered by processEvents() at the end of one call stops the join at the
// start of the next.
void WFileConcatenation::_progressReport(float inc)
{
    if (_cancel)
        throw InterruptException(QStringLiteral("Cancel"), SOFTWARE, QStringLiteral("INTERRUPT"));
    _progress += inc;
    // The bar is touched only after more than half a percent of new progress. With steps of 0.002
    // the third call, at 0.006, sets 0 and the sixth, at 0.012, sets 1. Events are processed below
    // on each call all the same, or the Cancel button would respond only at those steps.
    if (_progress - _lastReporting > 0.005f && _progressDialog) {
        _progressDialog->setValue(int(_progress * 100.0f));
        _lastReporting = _progress;
    }
    QCoreApplication::processEvents();
}

// Only raises the flag: throwing from a slot would send the exception through Qt's event code, so
// _progressReport() throws instead, on the joiner's own call stack.
void WFileConcatenation::_slotCancel() { _cancel = true; }

void WFileConcatenation::_slotAddButtonClicked()
{
    QFileDialog dialog(this, QString(), QString(), QString());
    dialog.setObjectName(QStringLiteral("addFilesDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(tr("Zrv movie files (*.zrv)"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, tr("Add"));
    // Empty until a first dialog was accepted, and Qt then picks the starting folder. A dismissed
    // dialog leaves the remembered folder alone.
    if (!_lastDir.isEmpty())
        dialog.setDirectory(_lastDir);
    if (DialogService::instance()->execDialog(dialog) != QDialog::Accepted)
        return;
    _fileListModel->addFiles(dialog.selectedFiles(), fileListView->currentIndex());
    _lastDir = dialog.directory().absolutePath();
}

void WFileConcatenation::_slotDelButtonClicked()
{
    QList<QModelIndex> rows = fileListView->selectionModel()->selectedRows(0);
    _fileListModel->removeFiles(rows);
}

// Moves the selected rows one place by swapping texts with the neighbour; no row is inserted or
// removed. Rows nearest the destination go first, so each leaves its place to the next. With A B C
// D and B, C selected, moving up gives B A C D, then B C A D. In the other order C would swap with
// B and the block would break up.
void WFileConcatenation::_moveRows(bool up)
{
    QModelIndexList rows = fileListView->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    if (!up)
        std::reverse(rows.begin(), rows.end());
    // The list of rows taken above is a copy, so clearing the selection does not empty it. The
    // rows are selected again below, one by one, at their new places.
    QItemSelectionModel* selection = fileListView->selectionModel();
    selection->clearSelection();
    userSortingRadioButton->setChecked(true);
    const int step = up ? -1 : 1;
    const int end = up ? 0 : _fileListModel->rowCount() - 1;
    int previousEnd = -2;
    bool first = true;
    for (const QModelIndex& index : rows) {
        const int row = index.row();
        int final = row;
        // A row stays when it is at the edge or when the selected row before it ended right where
        // it would go. With rows 0, 1 and 3 selected and moving up, 0 is at the edge, 1 is blocked
        // by it, and 3 moves to 2. Without the second test, rows 0 and 1 would trade places at
        // each click.
        if (row != end && (first || previousEnd != row + step)) {
            const QModelIndex other = _fileListModel->index(row + step, 0);
            const QString a = _fileListModel->data(index, Qt::EditRole).toString();
            const QString b = _fileListModel->data(other, Qt::EditRole).toString();
            _fileListModel->setData(index, b, Qt::EditRole);
            _fileListModel->setData(other, a, Qt::EditRole);
            final = row + step;
        }
        // Select adds to what is selected already, so that a block of several rows stays selected
        // and can be moved again.
        selection->select(_fileListModel->index(final, 0), QItemSelectionModel::Select);
        previousEnd = final;
        first = false;
    }
}

void WFileConcatenation::_slotUpButtonClicked() { _moveRows(true); }

void WFileConcatenation::_slotDownButtonClicked() { _moveRows(false); }

void WFileConcatenation::_slotViewButtonClicked()
{
    QStringList paths;
    for (const QModelIndex& index : fileListView->selectionModel()->selectedRows(0))
        paths << _fileListModel->basedir() + QLatin1Char('/') + _fileListModel->data(index, Qt::DisplayRole).toString();
    // With nothing selected no signal is sent, so receivers get at least one path.
    if (!paths.isEmpty())
        emit viewFiles(paths);
}

void WFileConcatenation::_slotSortingChanged(int id)
{
    // Keeps an id outside the four given in the constructor from being cast to a sorting that has
    // no such value.
    if (id >= 0 && id <= 3)
        _fileListModel->sort(static_cast<FileListModel::Sorting>(id));
}

void WFileConcatenation::_slotBasedirChanged(QString basedir) { basedirLineEdit->setText(basedir); }

// One box serves the whole batch: a single file is named, several are only called "Some files".
void WFileConcatenation::_slotInvalidFiles(QStringList files)
{
    const bool plural = files.size() > 1;
    // value(0) yields an empty text for an empty list, where an index would be out of range.
    const QString fileStr =
        plural ? tr("Some files") : StringManip::formatPath(QFileInfo(files.value(0)).fileName(), false);
    const QString msg = tr("%1 cannot be read and won't be added to concatenation list.").arg(fileStr);
    const QString info = tr("Please check that %1 not been deleted outside the application and that %2 correctly set.")
                             .arg(plural ? tr("files have") : tr("the file has"),
                                  plural ? tr("their permissions are") : tr("its permissions are"));
    WMsgBoxInformative::warning(this, tr("Invalid files"), msg, info, QMessageBox::Ok, QMessageBox::NoButton);
}

// Connected to inserts, removals and resets, so the button follows the row count;
// _slotConcatenate() tests for an empty list itself as well.
void WFileConcatenation::_slotFilesChanged() { concatenateButton->setEnabled(_fileListModel->rowCount() > 0); }

} // namespace qv
