// The viewer program: configuration, logging, preferences, the logged user's roles, the
// browser window on the data folder (or the folder or movie named on the command line),
// the event loop, and the layout and preferences saved at exit. File > Quit, the browser's
// close and a logout first ask about what the end would lose (ProgramEnd). Exit status: the
// event loop's result; -1 (255) when the preferences fail to load, the layout or the
// preferences fail to save, or an exception of the common family reaches the guarded block;
// 255 at once, nothing saved, when the connection to the display breaks, and when the program
// has not ended a few seconds after a termination signal (SignalWatch).

#include "lostdisplay.h"
#include "startup.h"

#include <libbasics/baseexception.h>
#include <libbasics/safesave.h>
#include <libcontrols/programend.h>
#include <libfilenav/wbrowserlayouthandler.h>
#include <libfilenav/wsovabrowser.h>
#include <libjournal/logconfig.h>
#include <libjournal/logger.h>
#include <libmoviestore/imagereader.h>
#include <libprobefit/reconstructionservice_impl.h>
#include <libsettings/configmgr.h>
#include <libsettings/env.h>
#include <libsettingspanel/scopedeskpreferencemanager.h>
#include <libuseraccess/useraccess.h>
#include <libutilkit/hotlinetools.h>
#include <libutilkit/osversionchecker.h>
#include <libutilkit/qqvmacstyle.h>
#include <libutilkit/qvappleeventhandler.h>
#include <libutilkit/qvapplication.h>
#include <libutilkit/terminateapplication.h>

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSessionManager>
#include <QSettings>

namespace {

qv::Logger* const s_logger = qv::Logger::logger("main");

} // namespace

int main(int argc, char** argv)
{
    qv::QvApplication<QApplication> app(QStringLiteral("scopedesk"), argc, argv, nullptr);
    qv::endAtOnceWhenTheDisplayIsLost();

    qv::ImageReader::setReconstructionServiceFactory(
        boost::shared_ptr<qv::IReconstructionService>(boost::make_shared<qv::ReconstructionService>(nullptr)));

    QApplication::setStyle(new qv::QQvMacStyle());
    QApplication::setDesktopSettingsAware(false);

    qv::QvAppleEventHandler openHandler;

    int result = 0;
    try {
        qv::Env::getVar("VOVOVUVU_VIVO");
        qv::Env::getVar("QVLUMORA_WRITE");

        const QString applicationConfig =
            qv::Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/etc/config/qvconfigapplication-scopedesk.xml");
        qv::SimpleSingleton<qv::ConfigMgr>::instance()->load(QStringLiteral("config_application"), applicationConfig);

        qv::LogConfig::configure(QStringLiteral("%1/etc/config/qvlogger.xml").arg(qv::Env::getQVar("VOVOVUVU_VIVO")),
                                 qv::Env::getQVar("QVLUMORA_WRITE"));

        qv::OSVersionChecker checker;
        checker.logVersionAndStatus();

        qv::ScopedeskPreferenceManager preferences;
        if (!preferences.initPreferences())
            return -1;

        qv::ConfigMgr* config = qv::SimpleSingleton<qv::ConfigMgr>::instance();
        qv::User& user = *qv::SimpleSingleton<qv::Rorazaveve>::instance()->loggedUser();
        user.setRolesFromString(config->configMain().viewerUserRoles());

        const bool privileged = qv::isPrivilegedUser(user);

        // Only read: QSettings would write it unchecked; the exit saves it through a temporary.
        const QString layoutPath = qv::layoutFile(user.name());
        QSettings layout(layoutPath, QSettings::IniFormat);

        const bool tileMode = qv::isTileMode(config->configMain().tileModeBrokenAglClipRegionMacosx(), checker);

        qv::WSovaBrowser browser(nullptr, Qt::WindowFlags(), privileged, tileMode);
        browser.setTrashPath(qv::Env::getQVar("QVLUMORA_DATAPATH") + QStringLiteral("/Trash"));
        browser.createMenuBar();
        browser.initAction();
        qv::addUsersMenu(browser, config->configMain().viewerUserRoles());

        QFont font = QApplication::font();
        font.setPointSize(12);
        QApplication::setFont(font);

        qv::WBrowserLayoutHandler layoutHandler(browser, QStringLiteral("KQ-Viewer"), nullptr);
        layoutHandler.restoreLayout(layout);

        browser.show();
        qv::ProgramEnd::endWithClose(browser);
        // A logout asks what a quit asks where the session manager lets the program ask, and
        // the session manager's end of the program comes as a termination signal does (Qt's
        // Quit event, QvApplication). Qt's own answer would close every window, and stop at
        // a player, whose window manager's close is deferred.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QGuiApplication::setFallbackSessionManagementEnabled(false);
        QT_WARNING_POP
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &browser, [&browser](QSessionManager& manager) {
            if (qv::ProgramEnd::underWay() || !manager.allowsInteraction())
                return;
            const bool ends = qv::ProgramEnd::ask(&browser);
            manager.release();
            if (!ends)
                manager.cancel();
        });

        const QString iconName = config->configApplication.appIcon();
        browser.setWindowIcon(
            QIcon(QPixmap(qv::Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/software/") + iconName)));

        const bool hasArgument = argc > 1;
        const qv::StartLocation start =
            qv::chooseStartLocation(hasArgument, hasArgument ? QString::fromLocal8Bit(argv[1]) : QString(),
                                    qv::Env::getQVar("QVLUMORA_DATAPATH"), browser);
        const QDir rootDir(start.root);
        const QDir openDir(start.folder);
        const QFileInfo fileToOpen = start.file;
        browser.setRoot(rootDir.canonicalPath());
        browser.openDirectory(openDir.canonicalPath());
        if (!fileToOpen.filePath().isEmpty() && fileToOpen.exists() && fileToOpen.isReadable())
            browser.selectAndOpenFile(QFileInfo(fileToOpen.canonicalFilePath()));

        browser.refresh();

        openHandler.setOpenFileEventHandler(&browser);

        result = app.exec();

        QString layoutError;
        QString layoutWarning;
        const bool layoutSaved = qv::saveSettingsSafely(
            layoutPath, [&](QSettings& settings) { layoutHandler.saveLayout(settings); }, &layoutError,
            &layoutWarning);
        if (!layoutWarning.isEmpty())
            QV_LOG_WARNING(s_logger, qv::FILESYSTEM, QStringLiteral("MAIN_LAYOUT_READ"), layoutWarning);
        if (!layoutSaved)
            qv::TerminateApplication::exit(layoutError, QStringLiteral("MAIN_LAYOUT_WRITE"), qv::FILESYSTEM, QString(),
                                           QString(), true);
        // Both saves are tried; either failure ends with -1, never with success.
        if (!preferences.savePreferences() || !layoutSaved)
            return -1;
    } catch (const qv::BaseException& e) {
        if (qv::SimpleSingleton<qv::LoggerManager>::exists() && s_logger->isEnabledFor(qv::LogLevel::getError()))
            s_logger->forceLog(qv::LogLevel::getError(), qv::SOFTWARE, QStringLiteral("EXCEPTION_CAUGHT"),
                               QStringLiteral("Exception caught. %1").arg(e.catchLogStr(false)),
                               qv::LocationInfo("utilities/scopedesk/main", "int main(int, char**)", 213));
        qv::HotlineTools::warningDialog(QString(), e,
                                        qv::HotlineTools::ContactSupport | qv::HotlineTools::IfProblemPersists, -1);
        return -1;
    }
    return result;
}
