/*
 * Builds a two-page wizard, fills its first page from a text file and hands the chosen entries to
 * the second. init() keeps one FreezeInfo per accepted snapshot and gives the page just the file
 * names; nextId() maps the selected names back to these entries and passes them on before page 1
 * is initialized. The mosaicing page's signals are forwarded as the wizard's own. The mosaicing
 * settings are static, so wizards built one after another share them.
 */
#include <libtilemergeui/wmosaicingbetweenwizard.h>

#include <libbasics/baseexception.h>
#include <libjournal/logger.h>
#include <libmoviestore/imagereader.h>
#include <libsettings/baseconfig.h>
#include <libsettings/configparser.h>
#include <libsettings/env.h>

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTextStream>

#include <exception>

namespace qv {

namespace {

Logger* betweenWizardLogger() { return Logger::logger("tilemergeui.wmosaicingbetweenwizard"); }

// The movie's frame count, or false when the reader refuses it.
bool betweenWizardMovieFrames(const QString& path, unsigned& frames)
{
    // frames counts only when true is returned. A movie that makes the reader throw costs init()
    // that one line, not the whole list.
    try {
        ImageReader reader;
        reader.open(path);
        frames = reader.nbFrames();
        reader.close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

ConfigMosaicing WMosaicingBetweenWizard::_pluginConfig;

WMosaicingBetweenWizard::WMosaicingBetweenWizard(PlugDataStorage* storage, QWidget* parent, Qt::WindowFlags flags)
    : QWizard(parent, flags)
{
    // The flag is set after a failed parse too: the error is logged once and later wizards go on
    // with what _pluginConfig holds. Loading comes before the pages because MosaicingPage reads
    // its thread limit from the settings.
    static bool configLoaded = false;
    if (!configLoaded) {
        try {
            BaseConfig root;
            root.registerChildConfig(QStringLiteral("mosaicing"), &_pluginConfig);
            ConfigParser(&root).parse(Env::getQVar("VOVOVUVU_VIVO") +
                                      QStringLiteral("/etc/config/plugins/spanmerge/mosaicing.xml"));
        } catch (const BaseException& e) {
            QV_LOG_ERROR(betweenWizardLogger(), SOFTWARE, QStringLiteral("EXCEPTION_CAUGHT"),
                         QStringLiteral("Exception caught. %1").arg(e.catchLogStr()));
        } catch (const std::exception& e) {
            QV_LOG_ERROR(betweenWizardLogger(), SOFTWARE, QStringLiteral("EXCEPTION_CAUGHT"),
                         QStringLiteral("Exception caught. %1").arg(QString::fromLocal8Bit(e.what())));
        }
        configLoaded = true;
    }

    _selectFreezePage = new SelectFreezePage;
    _mosaicingPage = new MosaicingPage(_pluginConfig, storage);
    setPage(0, _selectFreezePage);
    setPage(1, _mosaicingPage);

    setPixmap(QWizard::BackgroundPixmap,
              QPixmap(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/backgrounds/empty.png")));

    connect(_mosaicingPage, &MosaicingPage::mosaicComputed, this, &WMosaicingBetweenWizard::mosaicComputed);
    connect(_mosaicingPage, &MosaicingPage::notifyFileSystemModification, this,
            &WMosaicingBetweenWizard::notifyFileSystemModification);

    setButtonText(QWizard::CustomButton1, QStringLiteral("Quit"));
    setButtonText(QWizard::FinishButton, QStringLiteral("Start Mosaicing"));
    setOption(QWizard::NoDefaultButton, false);
    connect(this, &QWizard::customButtonClicked, this, &WMosaicingBetweenWizard::slotCustomButtonClicked);
}

WMosaicingBetweenWizard::~WMosaicingBetweenWizard() = default;

void WMosaicingBetweenWizard::init(const QString& listFile)
{
    _freezeInfoVector.clear();
    QStringList snapshots;
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char(','));
        if (fields.size() != 3 || !QFileInfo::exists(fields[0]) || !QFileInfo::exists(fields[1]))
            continue;
        unsigned frames = 0;
        if (!betweenWizardMovieFrames(fields[1], frames))
            continue;
        const std::uint32_t index = fields[2].toUInt(nullptr, 10);
        // Frames count from 0: a movie of 100 frames accepts 0 to 99, and one with no frames
        // accepts nothing.
        if (index >= frames)
            continue;
        // Both lists grow together, so a position in one is valid in the other. The lines A,m1,5
        // then B,m1,9 then A,m2,3 leave A with m2 and 3 at position 0, and B at position 1.
        const int known = snapshots.indexOf(fields[0]);
        if (known < 0) {
            _freezeInfoVector.push_back(FreezeInfo {fields[0], fields[1], index});
            snapshots.append(fields[0]);
        } else {
            _freezeInfoVector[std::size_t(known)].zrvFileName = fields[1];
            _freezeInfoVector[std::size_t(known)].index = index;
        }
    }
    file.close();
    _selectFreezePage->init(snapshots);
}

int WMosaicingBetweenWizard::nextId() const
{
    // QWizard may ask for the next page repeatedly while page 0 is shown, so this replaces the
    // whole list each time and must not start work. The -1 makes page 1 the last one.
    if (currentId() != 0)
        return -1;
    const QStringList selected = _selectFreezePage->getSelectedList();
    std::vector<FreezeInfo> chosen;
    for (const FreezeInfo& info : _freezeInfoVector)
        if (selected.contains(info.freezeFileName, Qt::CaseInsensitive))
            chosen.push_back(info);
    _mosaicingPage->initFreezeInfoList(chosen);
    return 1;
}

void WMosaicingBetweenWizard::slotCustomButtonClicked(int customId)
{
    if (customId == QWizard::CustomButton1 && currentPage() == _mosaicingPage)
        _mosaicingPage->quit();
}

} // namespace qv
