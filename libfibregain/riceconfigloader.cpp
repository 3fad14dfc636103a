#include <libfibregain/riceconfigloader.h>

#include <libfibregain/exrice.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libsettings/env.h>

#include <QFileInfo>

namespace qv {

namespace {

Logger* const loaderLogger = Logger::logger("rice.riceconfigloader");

// The arbiter keeps background frames below this share of the history; a share of 1 or
// more would leave them unlimited. Returns what is wrong, or a null text.
QString bkgFramesFractionError(const RiceConfig& config, const QString& path)
{
    const struct
    {
        const char* key;
        const RiceWorkerConfig& record;
    } states[] = {{"first_shot_config", config.firstShotConfig},
                  {"second_shot_config", config.secondShotConfig},
                  {"continuous_config", config.continuousConfig},
                  {"probe_motion_config", config.probeMotionConfig}};
    for (const auto& state : states) {
        const double fraction = state.record.estimationArbiterConfig.maxBkgFramesFraction;
        if (!(fraction < 1.0))
            return QStringLiteral("Invalid max_bkg_frames_fraction %1 in %2 of %3: it must be below 1.")
                .arg(fraction)
                .arg(QString::fromLatin1(state.key), path);
    }
    return QString();
}

} // namespace

void RiceConfigLoader::loadRiceConfig(RiceConfig& config, const QString& suffix)
{
    const QString folder = Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/etc/config/rice");
    const QString path = folder + QStringLiteral(".conf");

    // Three reads, with copies between them, make each state inherit from its parent.
    json::parseObjectFile(path, config, true);
    config.secondShotConfig = config.firstShotConfig;
    config.probeMotionConfig = config.firstShotConfig;
    json::parseObjectFile(path, config, false);
    config.continuousConfig = config.secondShotConfig;
    json::parseObjectFile(path, config, false);
    const QString error = bkgFramesFractionError(config, path);
    if (!error.isNull())
        QV_THROW(ExRice, loaderLogger, IMPROCESS, QString(), error, QString());

    if (suffix.isEmpty())
        return;
    const QString variantPath = folder + suffix + QStringLiteral(".conf");
    // Probe types without a variant are common: a missing file is no failure.
    if (!QFileInfo(variantPath).isFile())
        return;
    RiceConfig variant(config);
    QString variantError;
    bool applied = false;
    try {
        json::parseObjectFile(variantPath, variant, false);
        variantError = bkgFramesFractionError(variant, variantPath);
        applied = variantError.isNull();
    } catch (const BaseException& e) {
        variantError = e.getMessage();
    }
    if (!applied) {
        QV_LOG_WARNING(loaderLogger, IMPROCESS, QString(),
                       QStringLiteral("Rice configuration variant %1 not applied, keeping the settings of %2: %3")
                           .arg(variantPath, path, variantError));
        return;
    }
    config = variant;
}

} // namespace qv
