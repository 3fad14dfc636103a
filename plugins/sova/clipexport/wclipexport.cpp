/*
 * Runs the export window: it keeps two sliders, two number fields and the player's frame in step,
 * offers the formats that suit the selection, and carries out the export. The constructor builds
 * the form and wires the buttons; initWidget must follow to set ranges, fill the list and connect
 * the sliders. Slider moves, typed numbers and mode changes all end in _sliderValueChanged, which
 * brings the rest into line. Sliders count frames from 0, while the fields and file names count
 * from 1. _exportClicked reads this state, asks for a destination, then takes one of three routes:
 * a movie, a series of images or a data file.
 */
#include "wclipexport.h"

#include "exportprogress.h"
#include "inputfence.h"
#include "plugclipexport.h"
#include "pluginguiclipexport.h"

#include <libbasics/baseexception.h>
#include <libbasics/dirchecker.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/progressdialogpercentupdate.h>
#include <libcontrols/runningwork.h>
#include <libcontrols/savefiledialog.h>
#include <libcontrols/wmsgboxinformative.h>
#include <libjournal/logger.h>
#include <libmediaout/exporterbase.h>
#include <libmediaout/exporterfactory.h>
#include <libutilkit/stringmanip.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTemporaryFile>

#include <algorithm>

namespace qv {

namespace {

const Logger* const s_windowLogger = Logger::logger("clipexport.wclipexport");

// One format entry: its description list (key, details) and its output kind.
void addFormat(QComboBox* combo, const QString& text, const char* key, const QString& details, int outputType)
{
    // The pair is stored under Qt::UserRole, the default role of addItem. setDescriptionLabel
    // reads element 0, _exportClicked both, so their order is part of the contract.
    combo->addItem(text, QVariant(QVariantList {QStringList {QString::fromLatin1(key), details}, outputType}));
}

// Whether a file can be created in the folder: asked of the file system itself, since the
// permission bits tell nothing of read-only mounts, and root passes every access() test.
bool canCreateFilesIn(const QString& dir)
{
    // The X characters are replaced by a unique ending, so no existing file is touched, and the
    // probe is removed when the object goes out of scope.
    QTemporaryFile probe(dir + QStringLiteral("/.qv-write-probe-XXXXXX"));
    return probe.open();
}

} // namespace

// The plugin may be null; the methods test it before use. Slider signals are left unconnected
// here, because initWidget still has to set their ranges.
WClipExport::WClipExport(QWidget* parent, PlugClipExport* plug, Qt::WindowFlags fl) : QWidget(parent, fl), _plugin(plug)
{
    setupUi(this);
    connect(btnSave, &QPushButton::clicked, this, &WClipExport::_exportClicked);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    // clicked comes from a user action and not from setChecked, so code that checks the button
    // itself must also fill the list, as initWidget does.
    connect(visuFormatBut, &QRadioButton::clicked, this, &WClipExport::setupComboVisuFormats);
    connect(singleFrameBox, &QCheckBox::stateChanged, this, &WClipExport::toggleSingleFrameMode);
    connect(quantifFormatBut, &QRadioButton::clicked, this, &WClipExport::setupComboQuantifFormats);
    // activated is not emitted when code changes the current entry; the two list set-ups therefore
    // call setDescriptionLabel themselves.
    connect(formatsCombo, QOverload<int>::of(&QComboBox::activated), this, &WClipExport::setDescriptionLabel);
    connect(lowLedit, &QLineEdit::editingFinished, this, &WClipExport::_checkLeditValues);
    connect(upLedit, &QLineEdit::editingFinished, this, &WClipExport::_checkLeditValues);
}

// Defined here, where exporterbase.h is included, so that the exporter held in _exporter is
// destroyed with its full type known.
WClipExport::~WClipExport() = default;

// Meant to run once after the constructor: a second run would double the slider connections. These
// come last, so that setting the ranges and the span doesn't already move the player.
void WClipExport::initWidget()
{
    const QString movie = _plugin ? _plugin->filename() : QString();
    // Takes what follows the last slash: "/data/clip.zrv" shows as "clip.zrv".
    setWindowTitle(QStringLiteral("Export Images and Movies [") + movie.section(QLatin1Char('/'), -1) +
                   QStringLiteral("]"));
    visuFormatBut->setChecked(true);
    setupComboVisuFormats();

    unsigned n = 0;
    if (_plugin)
        _plugin->getTotalNumFrames(n);
    // With one frame there is no range to choose. The hidden sliders stay at 0 and are still what
    // the export reads.
    if (n == 1)
        framesGroupBox->hide();
    // The last position counted from 0: 120 frames give 119. No frames, or no plugin, give 0 and
    // not -1, which would be a wrong range end.
    const int last = n > 0 ? int(n) - 1 : 0;

    _spanSlider->setOrientation(Qt::Horizontal);
    // Its own style object: the slider draws two handles, whatever the application's style.
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    // setStyle doesn't take ownership, so the style is made a child of the slider and goes with
    // it.
    style->setParent(_spanSlider);
    _spanSlider->setStyle(style);
    _spanSlider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _spanSlider->setRange(0, last);
    _spanSlider->setSpan(0, last);
    _spanSlider->setTickInterval(5);
    _spanSlider->setTickPosition(QSlider::TicksBelow);
    _spanSlider->setFocusPolicy(Qt::StrongFocus);
    _spanSlider->setFocus();

    _singleSlider->setRange(0, last);
    // The field counts from 1, so the last frame's number is the frame count itself.
    upLedit->setText(QString::number(n));
    // Lets digits through and no sign; the range is checked in _checkLeditValues. An empty field
    // is not acceptable input, so it doesn't emit editingFinished. Each validator belongs to its
    // own field.
    for (QLineEdit* edit : {lowLedit, upLedit})
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d+$")), edit));

    synchroPlayerBox->setChecked(true);
    adjustSize();

    // Focus given to either slider lands on the container, where eventFilter sees the key presses
    // whichever page is shown.
    _spanSlider->setFocusProxy(_sliderContainer);
    _singleSlider->setFocusProxy(_sliderContainer);
    _sliderContainer->installEventFilter(this);
    _sliderContainer->setToolTip(_spanSlider->toolTip());

    connect(_spanSlider, &QxtSpanSlider::lowerValueChanged, this, &WClipExport::_sliderValueChanged);
    connect(_spanSlider, &QxtSpanSlider::upperValueChanged, this, &WClipExport::_sliderValueChanged);
    connect(_singleSlider, &QSlider::valueChanged, this, &WClipExport::_sliderValueChanged);
}

// Rebuilds the list for what is seen on screen. Videos are offered when the movie has several
// frames and single-frame mode is off; images are offered in every case. It has to run again when
// that mode changes.
void WClipExport::setupComboVisuFormats()
{
    formatsCombo->clear();
    unsigned n = 0;
    if (_plugin)
        _plugin->getTotalNumFrames(n);
    const bool single = singleFrameBox->isChecked();
    int current = -1;
    if (n > 1 && !single) {
        addFormat(formatsCombo, tr("AVI       - video, divx codec"), "AVI",
                  tr("AVI format, DivX3-MSMPEG4V3 codec (.avi)"), SingleFile);
        addFormat(formatsCombo, tr("MPEG   - video, widely supported"), "MPG", tr("MPEG format, MPEG-1 codec (.mpg)"),
                  SingleFile);
        addFormat(formatsCombo, tr("MPEG4 - video, up-to-date standard"), "MP4",
                  tr("ISO standard MPEG-4 format and codec (.mp4)"), SingleFile);
        // The index of the MP4 entry just added, after AVI at 0 and MPG at 1. Adding or moving an
        // entry above it means changing this number.
        current = 2;
        addFormat(formatsCombo, tr("SWF      - video, for web applications"), "SWF",
                  tr("Flash Movie, MJPEG codec (.swf)"), SingleFile);
    }
    const QString w = single ? tr("image") : tr("images folder");
    addFormat(formatsCombo, tr("BMP     - ") + w + tr(", uncompressed"), "BMP", tr("Windows Bitmap: color, 24-bit"),
              MultipleFiles);
    addFormat(formatsCombo, tr("JPEG     - ") + w + tr(", lossy compression"), "JPG",
              tr("Joint Photographic Experts Group version1: color 24-bit"), MultipleFiles);
    addFormat(formatsCombo, tr("PNG     - ") + w + tr(", lossless compression"), "PNG",
              tr("Portable Network Graphics: color, 24-bit"), MultipleFiles);
    // Without videos the last entry is preselected: BMP is 0, JPEG 1, PNG 2, so PNG.
    formatsCombo->setCurrentIndex(current >= 0 ? current : formatsCombo->count() - 1);
    setDescriptionLabel();
}

// The same list whatever the selection, so it needs no refresh when single-frame mode changes. The
// first entry added to an empty list becomes current, here GIPL.
void WClipExport::setupComboQuantifFormats()
{
    formatsCombo->clear();
    addFormat(formatsCombo, tr("GIPL     - 3D data volume"), "GIPL",
              tr("Guys Image Processing Library: 16-bit, signed (.gipl)"), SingleFile);
    addFormat(formatsCombo, tr("HDR     - 3D data volume"), "HDR", tr("Analyze: 16-bit, signed (.hdr + .img)"),
              SingleFile);
    addFormat(formatsCombo, tr("MHD    - 3D data volume"), "MHD", tr("Meta Image: 16-bit, signed (.mhd + .raw)"),
              SingleFile);
    addFormat(formatsCombo, tr("ZRV     - for part extraction"), "ZRV", tr("Proprietary video format (.zrv)"),
              SingleFile);
    addFormat(formatsCombo, tr("TIFF      - 2D frames folder for quantification softwares"), "TIFF",
              tr("Tagged Image File Format: 16-bit, signed, LZW compression (.tiff)"), MultipleFiles);
    addFormat(formatsCombo, tr("VTK     - 3D data volume"), "VTK", tr("Visualization Tool Kit: 16-bit, signed (.vtk)"),
              SingleFile);
    setDescriptionLabel();
}

void WClipExport::setDescriptionLabel()
{
    // With no current entry the data is an empty list, and value() then returns empty defaults:
    // the label is cleared and nothing is indexed out of range.
    const QVariantList infos = formatsCombo->currentData(Qt::UserRole).toList();
    descriptionLabel->setText(infos.value(0).toStringList().value(Details));
    _fitFormats();
}

// Makes the list wide enough for its longest entry, then widens the widgets around it. The list's
// own minimum can shrink again with a shorter set of formats, but those of its parents can only
// grow.
void WClipExport::_fitFormats()
{
    // An entry is drawn with its advance width, which Qt's own size hint (its ink width)
    // can miss by a few pixels.
    const QFontMetrics metrics = formatsCombo->fontMetrics();
    int widest = 0;
    for (int i = 0; i < formatsCombo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(formatsCombo->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(formatsCombo);
    // The style adds its frame and arrow around the text; the 2 extra pixels are slack.
    const QSize box = formatsCombo->style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                              QSize(widest + 2, metrics.height()), formatsCombo);
    // The largest of the three wins: with 312 from the style and a hint of 305, the minimum is
    // 312.
    formatsCombo->setMinimumWidth(std::max({80, box.width(), formatsCombo->sizeHint().width()}));
    // The form gives the box's group and the window least widths of their own, which their
    // layouts do not raise: raise them, inside out, from sizes the row gives now.
    hboxLayout1->invalidate();
    // Climbs from the format group up to and including the window. The inner widget goes first
    // because the minimum of the outer one is computed from it. If the group needs 560, its 510
    // becomes 560, and the window then follows.
    for (QWidget* w = formatsCombo->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        w->setMinimumWidth(std::max(w->minimumWidth(), w->minimumSizeHint().width()));
}

// Takes the 0-based position of whichever handle moved and passes it to the player, the single
// slider and the text fields. Other methods also call it directly, to rewrite the fields from the
// sliders.
void WClipExport::_sliderValueChanged(int value)
{
    if (synchroPlayerBox->isChecked() && _plugin)
        _plugin->displayFrame(value);
    // When this changes the value, the slider's signal enters this method once more with the same
    // value; the inner setValue then changes nothing, which ends the recursion. It also makes the
    // single slider follow the last handle moved in range mode.
    _singleSlider->setValue(value);
    if (singleFrameBox->isChecked()) {
        {
            // The span slider's lowerValueChanged leads back here, so it is silenced while its
            // lower handle is moved. That handle has to follow, because eventFilter sends the
            // arrow keys to the span slider in single-frame mode too.
            const QSignalBlocker block(_spanSlider);
            _spanSlider->setLowerValue(value);
        }
        lowLedit->setText(QString::number(_singleSlider->value() + 1));
    } else {
        lowLedit->setText(QString::number(_spanSlider->lowerValue() + 1));
        upLedit->setText(QString::number(_spanSlider->upperValue() + 1));
    }
}

// Accepts the typed numbers when they form a range within 1 to n, and then moves the handles,
// whose signals update the rest. Otherwise the fields are rewritten from the sliders, which undoes
// the entry. With 120 frames, 30 and 90 put the handles at 29 and 89, while 90 and 30 are refused.
void WClipExport::_checkLeditValues()
{
    const int n = _singleSlider->maximum() + 1;
    // A number too large for int gives 0, which the tests below refuse. Both texts are read before
    // a handle moves, because that move's signal rewrites the fields.
    const int low = lowLedit->text().toInt();
    const int up = upLedit->text().toInt();
    const bool single = singleFrameBox->isChecked();
    // The upper field is hidden in single-frame mode and must not limit the lower one, so the
    // frame count takes its place.
    const int bound = single ? n : up;
    if (bound >= low && low >= 1 && up <= n) {
        _spanSlider->setLowerValue(low - 1);
        if (!single)
            _spanSlider->setUpperValue(up - 1);
    } else {
        _sliderValueChanged(_singleSlider->value());
    }
}

// Switches the slider page and hides or shows the second field. Since the single slider follows
// each move, single-frame mode opens on the position last moved to.
void WClipExport::toggleSingleFrameMode(int state)
{
    if (state == Qt::Checked) {
        _sliderContainer->setCurrentIndex(SingleSlider);
        sepLabel->hide();
        upLedit->hide();
        framesGroupBox->setToolTip(QString());
    } else {
        _sliderContainer->setCurrentIndex(DoubleSlider);
        sepLabel->show();
        upLedit->show();
        framesGroupBox->setToolTip(_spanSlider->toolTip());
    }
    // Run after the page switch, with the new mode already set: it rewrites the fields for that
    // mode and brings the span slider's lower handle along.
    _sliderValueChanged(_singleSlider->value());
    // The video entries depend on the mode; the data formats don't, and refilling them would lose
    // the user's choice.
    if (visuFormatBut->isChecked())
        setupComboVisuFormats();
}

// Forwards the key presses of the slider container to the span slider and leaves all other events
// to the base class.
bool WClipExport::eventFilter(QObject* obj, QEvent* event)
{
    if (obj != _sliderContainer || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(obj, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // One frame has one handle, moved with Left and Right. Other keys go on to the container as
    // usual, so that Up and Down don't move the hidden upper handle.
    if (singleFrameBox->isChecked() && key->key() != Qt::Key_Left && key->key() != Qt::Key_Right)
        return false;
    // Used for single-frame mode as well: the span slider's signal then moves the visible single
    // slider through _sliderValueChanged.
    QApplication::sendEvent(_spanSlider, key);
    return true;
}

// Names the files that a choice leads to. On-screen exports use the chosen name as it is; data
// exports replace its extension, and HDR and MHD add a second file. baseName stops at the first
// dot: "/out/clip.v2.hdr" gives "/out/clip.hdr" and "/out/clip.img". _exportClicked shortens the
// name in the same way, and the two must agree.
QStringList WClipExport::_outputsOf(const QString& chosen, const QString& fileType) const
{
    if (!quantifFormatBut->isChecked())
        return {chosen};
    const QFileInfo info(chosen);
    const QString base = info.absolutePath() + QLatin1Char('/') + info.baseName();
    const QString type = fileType.toLower();
    QStringList outputs {base + QLatin1Char('.') + type};
    if (type == QLatin1String("hdr"))
        outputs << base + QStringLiteral(".img");
    else if (type == QLatin1String("mhd"))
        outputs << base + QStringLiteral(".raw");
    return outputs;
}

// Guards the source movie against being overwritten by its own export. With no movie name there is
// nothing to protect.
bool WClipExport::_writesOntoMovie(const QString& chosen, const QString& fileType) const
{
    const QString movie = _plugin ? _plugin->filename() : QString();
    if (movie.isEmpty())
        return false;
    // The name as chosen is refused even when the export would end up with another extension.
    if (chosen.compare(movie, Qt::CaseInsensitive) == 0)
        return true;
    // Text is compared without regard to case, for file systems that ignore it; isSameFile is
    // asked as well, since two different paths can lead to one file.
    for (const QString& output : _outputsOf(chosen, fileType))
        if (output.compare(movie, Qt::CaseInsensitive) == 0 || DirChecker::isSameFile(output, movie))
            return true;
    return false;
}

// Asks until a name is accepted, which returns true, or the dialog is dismissed, which returns
// false. Each refusal opens a new dialog that starts from defaultName again.
bool WClipExport::getSaveFileName(QString defaultName, QString& fileName, const QString& fileType, QStringList typeList)
{
    for (;;) {
        SaveFileDialog dialog(this, QStringLiteral("Choose Export File Name"), defaultName,
                              typeList.join(QStringLiteral(";;")), QString(), QFileDialog::AnyFile,
                              QFileDialog::AcceptSave);
        dialog.selectNameFilter(fileType);
        QString dialogFileType = fileType;
        QString extension;
        if (!dialog.run(fileName, extension, dialogFileType))
            return false;
        // 254 characters pass and 255 are refused. The count covers the whole path, not just the
        // file name.
        if (dialogFileType.toLower() == QLatin1String("mhd") && fileName.size() > 254) {
            WMsgBoxInformative::warning(
                this, QString(),
                QStringLiteral("Too long output filename '%1'").arg(StringManip::formatPath(fileName, false)),
                QStringLiteral("Your MHD absolute filename is %1 characters long, please shorten it to 254 "
                               "characters or less.")
                    .arg(fileName.size()),
                QMessageBox::Ok, QMessageBox::NoButton);
            continue;
        }
        if (_writesOntoMovie(fileName, dialogFileType)) {
            DialogService::instance()->warning(
                this, tr("Bad file name"),
                tr("Please choose a destination file name different from the source file name."), QMessageBox::Ok);
            continue;
        }
        return true;
    }
}

// Uses one dialog for all tries. An unwritable folder asks again, whereas answering No to the
// overwrite question ends with false. dir may already be filled by then, so use it only when the
// result is true.
bool WClipExport::getSaveDirName(QString& dir)
{
    const QString defaultDir = QFileInfo(_plugin ? _plugin->filename() : QString()).absolutePath();
    QFileDialog dialog(this, QStringLiteral("Choose directory for export"), defaultDir, QString());
    dialog.setObjectName(QStringLiteral("exportDirDialog"));
    dialog.setWindowFlags(dialog.windowFlags() | Qt::Tool);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    for (;;) {
        if (DialogService::instance()->execDialog(dialog) != QDialog::Accepted)
            return false;
        // value(0) gives an empty string when nothing is selected, which counts as a cancel.
        dir = dialog.selectedFiles().value(0);
        if (dir.isEmpty())
            return false;
        if (!canCreateFilesIn(dir)) {
            WMsgBoxInformative::information(
                this, QStringLiteral("Read only directory"), QStringLiteral("Selected directory is read only"),
                QStringLiteral("Please change directory permissions or choose another destination directory."),
                QMessageBox::Ok, QMessageBox::NoButton);
            continue;
        }
        // The listing counts "." and ".." and leaves hidden entries out.
        if (QDir(dir).entryList().size() > 2)
            return DialogService::instance()->warning(this, tr("Directory not empty"),
                                                      tr("Directory not empty. Some files might be overwritten.\n"
                                                         "Continue?"),
                                                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        return true;
    }
}

// The Close button is wired to close(), so it comes through here just like the window frame's own
// button.
void WClipExport::closeEvent(QCloseEvent* e)
{
    if (_plugin)
        _plugin->activate(false);
    e->accept();
}

// Reads the selection and format, asks for the destination, runs the export, then reports a
// cancel, a failure or a success. The data export processes events while it runs, and the window
// can be destroyed meanwhile; from there on, self has to be tested before any member is used.
void WClipExport::_exportClicked()
{
    if (!_plugin)
        return;
    unsigned totalFrames = 0;
    _plugin->getTotalNumFrames(totalFrames);
    // The digits of the frame count set the padding of the numbers in file names: with 120 frames,
    // 7 is written "007".
    const int nbFramesWidth = QString::number(totalFrames).size();

    unsigned lowerFrame, upperFrame;
    if (singleFrameBox->isChecked()) {
        lowerFrame = upperFrame = unsigned(_singleSlider->value());
    } else {
        lowerFrame = unsigned(_spanSlider->lowerValue());
        upperFrame = unsigned(_spanSlider->upperValue());
    }

    const QVariantList infosList = formatsCombo->currentData(Qt::UserRole).toList();
    // No current entry means an empty list; leaving here keeps the indexing below within range.
    if (infosList.size() < 2)
        return;
    const QStringList descriptionList = infosList[0].toStringList();
    const QString fileType = descriptionList.value(Extension);
    // Entries made by addFormat hold two strings, so for them the version is empty.
    const QString formatVersion = descriptionList.size() > 2 ? descriptionList[FormatVersion] : QString();
    const int outputType = infosList[1].toInt();
    const bool visu = visuFormatBut->isChecked();

    // Applies to videos. A data file may hold a single frame, so data exports pass.
    if (lowerFrame == upperFrame && outputType == SingleFile && visu) {
        WMsgBoxInformative::information(
            this, QString(), QStringLiteral("Cannot export a 1 frame selection to %1.").arg(fileType),
            QStringLiteral("Please choose a more appropriate image output format like BMP, JPEG or PNG."),
            QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }

    const auto padded = [nbFramesWidth](unsigned v) {
        return QStringLiteral("%1").arg(v, nbFramesWidth, 10, QLatin1Char('0'));
    };
    QString suffix;
    // With 120 frames, position 6 alone gives "_f007", positions 9 to 49 give "_010to050", and the
    // full range gives no suffix.
    if (lowerFrame == upperFrame)
        suffix = QStringLiteral("_f") + padded(lowerFrame + 1);
    else if (!(lowerFrame == 0 && upperFrame + 1 == totalFrames))
        suffix = QStringLiteral("_") + padded(lowerFrame + 1) + QStringLiteral("to") + padded(upperFrame + 1);
    const QString newSuffix = suffix + QStringLiteral(".%1").arg(fileType);
    const QString inName = _plugin->filename();
    QString proposed = inName;
    proposed.replace(QStringLiteral(".zrv"), newSuffix, Qt::CaseInsensitive);

    // TIFF goes into a folder even for one frame; the image formats do so from two frames on, and
    // ask for a file name below that.
    const bool tiff = fileType.toLower() == QLatin1String("tiff");
    QString outName;
    bool madeFolder = false; // the series' folder is new: a failure that leaves it empty takes it back
    if (outputType == SingleFile || (!tiff && lowerFrame == upperFrame)) {
        if (!getSaveFileName(proposed, outName, fileType, QStringList {fileType}))
            return;
        // The data exporters get the name without its extension: "/out/clip.gipl" becomes
        // "/out/clip". The extension is put back for the progress text and the final message.
        if (outputType == SingleFile && !visu) {
            const QFileInfo chosen(outName);
            outName = chosen.absolutePath() + QLatin1Char('/') + chosen.baseName();
        }
    } else {
        if (!getSaveDirName(outName))
            return;
        outName += QLatin1Char('/') + QFileInfo(inName).baseName();
        const QString folder = outName + QLatin1Char('_') + fileType.toLower();
        // Has to be asked before the next call makes the folder. For "/out", clip.zrv and PNG the
        // folder is "/out/clip_png".
        madeFolder = !QFileInfo::exists(folder);
        ExporterBase::makeOutDirFromBasename(outName, fileType.toLatin1());
    }

    bool success = false;
    // A cancel keeps the whole frames of a series (each file is written whole or not at all)
    // and says how many and where; a single output file is never left half-written.
    bool canceled = false;
    int framesSaved = 0;
    // The window goes with its player: an export that outlives it reports nothing.
    const QPointer<WClipExport> self(this);
    try {
        // The movie route ends here: neither the reports below nor the final notice to the plugin
        // run for it.
        if (visu && outputType == SingleFile) {
            _plugin->exportToMovieBegin(outName, fileType);
            return;
        }
        if (visu) {
            PlugClipExport::FramesWritten written;
            success = _plugin->exportToFrames(outName, fileType, int(lowerFrame), int(upperFrame), &written);
            canceled = written.canceled;
            framesSaved = written.saved;
        } else if (quantifFormatBut->isChecked()) {
            // Drops the exporter of the last run first, so that the failure report below can't
            // pick up its text if no new one is created.
            _exporter.reset();
            // Held here while it runs: should the window go meanwhile, the exporter still ends first.
            std::unique_ptr<ExporterBase> exporter(
                ExporterFactory::create(fileType.toLower().toLatin1(), formatVersion));
            // Without an exporter for the type, success stays false and the general failure
            // message appears.
            if (exporter) {
                const ExportProgress<ProgressDialogPercentUpdate> progress(tr("Exporting file..."), tr("Cancel"), 0, 9,
                                                                           this, Qt::Tool);
                // Slots run in the order they were connected: the bar gets its value first, then
                // the events are processed that repaint it.
                connect(exporter.get(), &ExporterBase::progress, progress.get(),
                        &ProgressDialogPercentUpdate::setValueByPercent);
                // Not modal: the window repaints and its Cancel is seen at each report.
                connect(exporter.get(), &ExporterBase::progress, progress.get(),
                        [] { QCoreApplication::processEvents(); });
                connect(progress.get(), &QProgressDialog::canceled, exporter.get(), &ExporterBase::cancel);
                // Its window going with its player ends it too, as the other exports end there.
                connect(progress.get(), &QObject::destroyed, exporter.get(), &ExporterBase::cancel);
                setUpExportProgress(*progress.get());
                const QString output = outputType == MultipleFiles
                                           ? QFileInfo(outName).absolutePath() + QLatin1Char('/')
                                           : outName + QLatin1Char('.') + fileType.toLower();
                // The end of the program and the player's close cancel it as its Cancel does.
                const RunningWork work(_plugin->describeExport(output), _plugin->playerWindow(),
                                       [&progress] { progress.cancel(); });
                // The fence, the running work and the progress are local to this block, so they
                // are gone, the last one made first, before a message box opens.
                const InputFence fence(_plugin->playerWindow(), this);
                success = exporter->exportZrvFile(inName, outName, fileType, int(lowerFrame), int(upperFrame));
                // A cancel that came after the last frame ended nothing: the export is whole.
                canceled = exporter->stoppedByCancel();
                if (canceled)
                    success = false;
                framesSaved = exporter->seriesFramesWritten();
            }
            // The window was destroyed during the run, so no member may be touched any more; the
            // local exporter is freed on return.
            if (!self)
                return;
            // Kept after the run because the failure report reads its reason from it.
            _exporter = std::move(exporter);
        }
    } catch (const BaseException& e) {
        // Logged first, since this needs nothing of the window; the message box needs it to be
        // still there.
        s_windowLogger->log(LogLevel::getError(), e.origin(), QStringLiteral("EXPORT_ERROR"),
                            QStringLiteral("Exception caught. %1").arg(e.catchLogStr()), QV_LOCATION);
        if (self)
            DialogService::instance()->warning(this, tr("Export failed"), tr("Export failed: %1").arg(e.msg()),
                                               QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // Tested again for the image route, which doesn't pass the test above.
    if (!self)
        return;

    if (canceled) {
        const bool series = (outputType == MultipleFiles && lowerFrame != upperFrame) || tiff;
        // Both ends count: positions 9 to 49 are 41 frames.
        PlugClipExport::reportCancel(this, inName, framesSaved, int(upperFrame - lowerFrame) + 1,
                                     series ? QFileInfo(outName).absolutePath() : QString());
    } else if (!success) {
        // A data export says why, and what a series that failed left: the frames it wrote over
        // older ones (it takes back those it made).
        QString text = tr("Frames selection not exported");
        // On-screen exports leave _exporter alone, so it may still hold an earlier data export;
        // visu has to be tested as well.
        const bool data = !visu && _exporter;
        const QString why = data ? _exporter->failure() : QString();
        if (!why.isEmpty())
            text += QLatin1Char('\n') + why;
        const bool series = data && tiff;
        const QString folder = QFileInfo(outName).absolutePath();
        if (series && framesSaved > 0)
            text += QLatin1Char('\n') + tr("%1 frames written over older files of the same names stay in %2")
                                            .arg(framesSaved)
                                            .arg(StringManip::formatPath(folder + QLatin1Char('/'), false));
        else if (series && madeFolder)
            QDir().rmdir(folder); // only when empty
        if (!why.isEmpty())
            s_windowLogger->log(LogLevel::getError(), FILESYSTEM, QStringLiteral("EXPORT_FAILED"),
                                QStringLiteral("Export of %1 failed: %2").arg(inName, why), QV_LOCATION);
        DialogService::instance()->warning(this, QString(), text, QMessageBox::Ok);
    } else {
        // Turns outName into what was written: the folder for a series, or the name with its
        // extension for a data file. A single image already has its full name. Movies returned
        // earlier, so the extension isn't added to one of them.
        if ((outputType == MultipleFiles && lowerFrame != upperFrame) || tiff)
            outName = QFileInfo(outName).absolutePath() + QLatin1Char('/');
        else if (outputType == SingleFile)
            outName += QLatin1Char('.') + fileType.toLower();
        DialogService::instance()->information(this, tr("Export done"),
                                               tr("Frames selection successfully exported to ") +
                                                   StringManip::formatPath(outName, false),
                                               QMessageBox::Ok);
    }
    // The trailing slash makes absolutePath return the series' folder itself, "/out/clip_png"; for
    // "/out/clip.gipl" it returns "/out". Cancelled and failed runs come through here too, as they
    // may have left files.
    const QFileInfo fiOutput(outName);
    if (_plugin)
        _plugin->notifyFileSystemModification(fiOutput.absolutePath());
}

} // namespace qv
