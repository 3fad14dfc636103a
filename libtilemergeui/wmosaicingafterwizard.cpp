/*
 * Leads one movie through the wizard's pages, while the pages themselves do the work. The
 * constructor reads the shared configuration once, creates the pages and forwards their signals.
 * nextId picks the road from the state of the current page and hands the scene selection page its
 * movie before that page is entered. The destructor stops whatever still runs.
 */
#include <libtilemergeui/wmosaicingafterwizard.h>

#include <libbasics/baseexception.h>
#include <libjournal/logger.h>
#include <libmoviestore/imagereader.h>
#include <libsettings/configparser.h>
#include <libsettings/env.h>
#include <libtilemergeui/wmosaicingafterwizardpages.h>

#include <QCoreApplication>
#include <QPixmap>

#include <exception>

namespace qv {

namespace {

Logger* afterWizardLogger()
{
    static Logger* const logger = Logger::logger("tilemergeui.wmosaicingafterwizard");
    return logger;
}

void logAfterWizardException(LogOrigin origin, const QString& text)
{
    Logger* logger = afterWizardLogger();
    if (logger->isErrorEnabled())
        logger->forceLog(LogLevel::getError(), origin, QStringLiteral("EXCEPTION_CAUGHT"),
                         QStringLiteral("Exception caught. %1").arg(text), QV_LOCATION);
}

// Whether the movie was written by the shadow remover ("shadowrem_skipest" as an integer).
// A movie that cannot be read counts as not corrected; the failure is logged.
bool afterWizardIsCorrectedMovie(const QFileInfo& movie)
{
    try {
        ImageReader reader {boost::shared_ptr<IReconstructionService>()};
        reader.open(movie.absoluteFilePath());
        int skipEstimation = 0;
        // The returned flag decides; the value read into skipEstimation is not used.
        const bool corrected = reader.attribute(QStringLiteral("shadowrem_skipest"), skipEstimation);
        reader.close();
        return corrected;
    } catch (const BaseException& e) {
        logAfterWizardException(e.getOrigin(), e.catchLogStr());
    } catch (const std::exception& e) {
        logAfterWizardException(SOFTWARE, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace

ConfigMosaicing WMosaicingAfterWizard::_pluginConfig;

WMosaicingAfterWizard::WMosaicingAfterWizard(const QFileInfo& movie, PlugDataStorage* store, QWidget* parent,
                                             Qt::WindowFlags flags)
    : QWizard(parent, flags), _inputFile(movie)
{
    static bool configLoaded = false;
    if (!configLoaded) {
        try {
            BaseConfig root;
            root.registerChildConfig(QStringLiteral("mosaicing"), &_pluginConfig);
            ConfigParser parser(&root);
            parser.parse(
                QStringLiteral("%1/etc/config/plugins/aftermerge/mosaicing.xml").arg(Env::getQVar("VOVOVUVU_VIVO")));
        } catch (const BaseException& e) {
            logAfterWizardException(e.getOrigin(), e.catchLogStr());
        }
        // Set after a caught failure as well, so later wizards do not read the file again and work
        // with what _pluginConfig then holds.
        configLoaded = true;
    }

    _introPage = new IntroPage(store);
    _shadowRemoverPage1 = new ShadowRemoverPage1(_inputFile);
    _shadowRemoverPage2 = new ShadowRemoverPage2(_inputFile);
    // Created after the configuration is read, because the constructors of this page and the next
    // take the mosaicing thread limit from it.
    _sceneSelectionPage = new SceneSelectionPage(_inputFile, _pluginConfig, store);
    _exportFormatPage = new ExportFormatPage(_inputFile, _pluginConfig, store);
    // setPage makes the pages children of the wizard. They are deleted after the wizard's
    // destructor body has run, which is why that body can still call them.
    setPage(Page_Intro, _introPage);
    setPage(Page_ShadowRemover1, _shadowRemoverPage1);
    setPage(Page_ShadowRemover2, _shadowRemoverPage2);
    setPage(Page_SceneSelection, _sceneSelectionPage);
    setPage(Page_ExportFormat, _exportFormatPage);

    setPixmap(QWizard::BackgroundPixmap,
              QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/backgrounds/empty.png")));
    setWindowTitle(QStringLiteral("Mosaicing Tool - Movie: %1").arg(_inputFile.fileName()));

    connect(_sceneSelectionPage, &SceneSelectionPage::mosaicComputed, this, &WMosaicingAfterWizard::mosaicComputed);
    connect(_sceneSelectionPage, &SceneSelectionPage::notifyFileSystemModification, this,
            &WMosaicingAfterWizard::notifyFileSystemModification);
    connect(_exportFormatPage, &ExportFormatPage::mosaicComputed, this, &WMosaicingAfterWizard::mosaicComputed);
    connect(_exportFormatPage, &ExportFormatPage::notifyFileSystemModification, this,
            &WMosaicingAfterWizard::notifyFileSystemModification);

    setButtonText(QWizard::CustomButton1, QStringLiteral("Quit"));
    setButtonText(QWizard::FinishButton, QStringLiteral("Start Mosaicing"));
    setOption(QWizard::NoDefaultButton, false);
    connect(this, &QWizard::customButtonClicked, this, &WMosaicingAfterWizard::slotCustomButtonClicked);
}

WMosaicingAfterWizard::~WMosaicingAfterWizard()
{
    // A close (WA_DeleteOnClose) may have posted this wizard's deletion before its owner deleted
    // it: delivered by the events handled below, it would delete the wizard a second time.
    QCoreApplication::removePostedEvents(this, QEvent::DeferredDelete);
    if (isMosaicingRunning()) {
        stopAndWaitCompletion();
        // The tasks' last queued signals reach the pages while they still exist.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

bool WMosaicingAfterWizard::isMosaicingRunning() const
{
    // The intro page and the first shadow page run no tasks, so they are not asked.
    return _shadowRemoverPage2->isRunning() || _sceneSelectionPage->isRunning() || _exportFormatPage->isRunning();
}

void WMosaicingAfterWizard::stopAndWaitCompletion()
{
    // The calls block one after the other; a page with nothing running returns at once.
    _shadowRemoverPage2->stopAndWaitCompletion();
    _sceneSelectionPage->stopAndWaitCompletion();
    _exportFormatPage->stopAndWaitCompletion();
}

// QWizard also calls this to update its buttons, not only on Next, so the calls must stay
// repeatable: setInputFile just stores a path. In manual mode each call on the intro page opens
// the movie to look for the shadow remover's mark. A marked movie goes from page 0 straight to
// page 4.
int WMosaicingAfterWizard::nextId() const
{
    switch (currentId()) {
    case Page_Intro:
        // The automatic road needs no look at the movie here, since the export format page runs
        // the shadow removal itself.
        if (_introPage->isAutomaticMode())
            return Page_ExportFormat;
        if (afterWizardIsCorrectedMovie(_inputFile)) {
            _sceneSelectionPage->setInputFile(_inputFile);
            return Page_SceneSelection;
        }
        return Page_ShadowRemover1;
    case Page_ShadowRemover1:
        if (_shadowRemoverPage1->isSkipShadowRemoverSelected()) {
            _sceneSelectionPage->setInputFile(_inputFile);
            return Page_SceneSelection;
        }
        return Page_ShadowRemover2;
    case Page_ShadowRemover2:
        // The movie picked on the result page goes on. It has to be set before the scene selection
        // page is entered, because its initializePage detects scenes in the file set here.
        _sceneSelectionPage->setInputFile(_shadowRemoverPage2->selectedFile());
        return Page_SceneSelection;
    // Scene selection and export formats are the last pages of their roads; -1 tells QWizard that
    // nothing follows.
    default: return -1;
    }
}

void WMosaicingAfterWizard::slotCustomButtonClicked(int customId)
{
    if (customId != QWizard::CustomButton1)
        return;
    if (currentId() == Page_SceneSelection)
        _sceneSelectionPage->quit();
    else if (currentId() == Page_ExportFormat)
        _exportFormatPage->quit();
}

} // namespace qv
