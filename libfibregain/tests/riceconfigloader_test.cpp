#include <libfibregain/exrice.h>
#include <libfibregain/riceconfigloader.h>
#include <libjournal/logcapture.h>
#include <libobjbind/exobjmapper.h>

#include "riceconfigfields.h"

#include <expectthrown.h>
#include <qstringprint.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::pair<std::string, double>> Fields;

// A resource folder of its own, named by VOVOVUVU_VIVO while the fixture lives.
class RiceConfigLoaderTest : public ::testing::Test
{
protected:
    RiceConfigLoaderTest() : env("VOVOVUVU_VIVO", dir.path()) { QDir(dir.path()).mkpath(QStringLiteral("etc/config")); }

    void write(const char* name, const std::string& text)
    {
        QFile f(dir.filePath(QStringLiteral("etc/config/")) + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
    }

    qv::test::TempDir dir;
    qv::test::ScopedEnv env;
};

std::vector<Fields> stateFields(const qv::RiceConfig& c)
{
    return {qv::test::fields(c.firstShotConfig), qv::test::fields(c.secondShotConfig),
            qv::test::fields(c.continuousConfig), qv::test::fields(c.probeMotionConfig)};
}

TEST(RiceConfigLoader, ShippedFileHoldsTheDefaults)
{
    const qv::test::SourceResources resources;
    qv::RiceConfig loaded;
    loaded.maxDataDumps = 3;
    loaded.bundleBorderErodeRadius = 7;
    loaded.continuousConfig.saturationThreshold = 1.0;
    loaded.probeMotionConfig.enabled = true;
    qv::RiceConfigLoader::loadRiceConfig(loaded, QString());

    const qv::RiceConfig defaults;
    EXPECT_EQ(loaded.maxDataDumps, defaults.maxDataDumps);
    EXPECT_EQ(loaded.skipRemainingWarmupTime, defaults.skipRemainingWarmupTime);
    EXPECT_EQ(loaded.bundleBorderErodeRadius, defaults.bundleBorderErodeRadius);
    // The JSON reader's decimal conversion may differ from the compiler's in the last bit.
    const Fields expected = qv::test::fields(defaults.firstShotConfig);
    for (const Fields& state : stateFields(loaded)) {
        ASSERT_EQ(state.size(), expected.size());
        for (std::size_t k = 0; k < state.size(); ++k)
            EXPECT_DOUBLE_EQ(state[k].second, expected[k].second) << expected[k].first;
    }
}

// Values of one setting in first shot, second shot, continuous and probe motion.
TEST_F(RiceConfigLoaderTest, StatesInheritFromTheirParents)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::function<double(const qv::RiceWorkerConfig&)> field;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"first shot enabled",
         "{\"first_shot_config\": {\"enabled\": true}}",
         [](const qv::RiceWorkerConfig& w) { return double(w.enabled); },
         {1, 1, 1, 1}},
        {"background in second shot",
         "{\"second_shot_config\": {\"estimate_bkg\": true}}",
         [](const qv::RiceWorkerConfig& w) { return double(w.estimateBkg); },
         {0, 1, 1, 0}},
        {"saturation in first shot and continuous",
         "# first shot's value reaches second shot and probe motion\n"
         "{\"first_shot_config\": {\"saturation_threshold\": 15000},\n"
         " \"continuous_config\": {\"saturation_threshold\": 14000}}",
         [](const qv::RiceWorkerConfig& w) { return w.saturationThreshold; },
         {15000, 15000, 14000, 15000}},
        {"sub-record of second shot",
         "{\"second_shot_config\": {\"gain_solver_config\": {\"solver_method\": \"lsmr\"}}}",
         [](const qv::RiceWorkerConfig& w) { return double(int(w.gainSolverConfig.solverMethod)); },
         {0, 1, 1, 0}},
        {"null value skipped",
         "{\"first_shot_config\": {\"min_bkg_to_noise_ratio\": null}}",
         [](const qv::RiceWorkerConfig& w) { return w.minBkgToNoiseRatio; },
         {5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("rice.conf", c.text);
        qv::RiceConfig config;
        qv::RiceConfigLoader::loadRiceConfig(config, QString());
        const qv::RiceWorkerConfig* states[] = {&config.firstShotConfig, &config.secondShotConfig,
                                                &config.continuousConfig, &config.probeMotionConfig};
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(c.field(*states[k]), c.expected[k]) << "state " << k;
    }
}

TEST_F(RiceConfigLoaderTest, VariantOverridesOnlyWhatItSets)
{
    write("rice.conf", "{\"max_data_dumps\": 7, \"first_shot_config\": {\"saturation_threshold\": 15000}}");
    write("riceXL.conf", "# variant\n{\"first_shot_config\": {\"saturation_threshold\": 12000, \"enabled\": true}}");
    qv::LogCapture capture;
    qv::RiceConfig config;
    qv::RiceConfigLoader::loadRiceConfig(config, QStringLiteral("XL"));
    EXPECT_EQ(config.maxDataDumps, 7);
    EXPECT_EQ(config.firstShotConfig.saturationThreshold, 12000.0);
    EXPECT_TRUE(config.firstShotConfig.enabled);
    EXPECT_EQ(config.secondShotConfig.saturationThreshold, 15000.0);
    EXPECT_FALSE(config.secondShotConfig.enabled);

    // A probe type without a variant file reads rice.conf alone, quietly.
    qv::RiceConfig plain;
    qv::RiceConfigLoader::loadRiceConfig(plain, QStringLiteral("S"));
    EXPECT_EQ(plain.firstShotConfig.saturationThreshold, 15000.0);
    EXPECT_FALSE(plain.firstShotConfig.enabled);
    EXPECT_TRUE(capture.records().empty());
}

// A variant that fails part way changes nothing and is reported as a warning.
TEST_F(RiceConfigLoaderTest, BrokenVariantLeavesTheLoadedValues)
{
    struct Case
    {
        const char* what;
        std::string text;
        QString reason;
    };
    const Case cases[] = {
        {"syntax error after a value", "{\"max_data_dumps\": 3, \"first_shot_config\": {\"enabled\": true,}}",
         QString()},
        {"unknown key after a value",
         "{\"max_data_dumps\": 3, \"first_shot_config\": {\"enabled\": true, \"enabeld\": 1}}",
         "Error, cannot select variable [enabeld]."},
        {"value of a refused type", "{\"max_data_dumps\": 3, \"bundle_border_erode_radius\": 1.5}", QString()},
        {"background frames unlimited",
         "{\"max_data_dumps\": 3, \"continuous_config\": {\"estimation_arbiter_config\": {\"max_bkg_frames_fraction\": "
         "1}}}",
         QString()},
    };
    write("rice.conf", "{\"max_data_dumps\": 7, \"first_shot_config\": {\"saturation_threshold\": 15000}}");
    qv::RiceConfig expected;
    qv::RiceConfigLoader::loadRiceConfig(expected, QString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("riceXL.conf", c.text);
        qv::LogCapture capture;
        qv::RiceConfig config;
        qv::RiceConfigLoader::loadRiceConfig(config, QStringLiteral("XL"));
        EXPECT_EQ(config.maxDataDumps, 7);
        EXPECT_EQ(config.bundleBorderErodeRadius, expected.bundleBorderErodeRadius);
        EXPECT_EQ(stateFields(config), stateFields(expected));

        std::vector<qv::LogRecord> warnings;
        for (const qv::LogRecord& r : capture.records())
            if (r.level == qv::LogLevel::getWarning())
                warnings.push_back(r);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].logger, QStringLiteral("rice.riceconfigloader"));
        const QString prefix = QStringLiteral("Rice configuration variant %1 not applied, keeping the settings of %2: ")
                                   .arg(dir.filePath(QStringLiteral("etc/config/riceXL.conf")),
                                        dir.filePath(QStringLiteral("etc/config/rice.conf")));
        EXPECT_TRUE(warnings[0].message.startsWith(prefix)) << warnings[0].message.toStdString();
        if (!c.reason.isNull()) {
            EXPECT_EQ(warnings[0].message.mid(prefix.size()), c.reason);
        }
    }
}

TEST_F(RiceConfigLoaderTest, ErrorsOfTheCommonFileAreRaised)
{
    struct Case
    {
        const char* what;
        std::string text;
        QString code;
        qv::test::MessageMatch message;
        const char* logger;
    };
    const Case cases[] = {
        {"typing error in a key", "{\"first_shot_config\": {\"saturation_treshold\": 1}}", "OM_SELVAR",
         "Error, cannot select variable [saturation_treshold].", qv::test::kNotLogged},
        {"decimal point in an int", "{\"max_data_dumps\": 2.5}", "OB_SETVAL",
         qv::test::startsWith("Error on variable max_data_dumps: "), qv::test::kNotLogged},
        {"background frames unlimited",
         "{\"second_shot_config\": {\"estimation_arbiter_config\": {\"max_bkg_frames_fraction\": 1.0}}}", QString(),
         qv::test::startsWith("Invalid max_bkg_frames_fraction 1 in second_shot_config of "), "rice.riceconfigloader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("rice.conf", c.text);
        qv::RiceConfig config;
        qv::test::expectThrown([&] { qv::RiceConfigLoader::loadRiceConfig(config, QString()); },
                               {c.code, c.message, std::nullopt, c.logger, std::nullopt});
    }
}

TEST_F(RiceConfigLoaderTest, MissingCommonFileIsRaised)
{
    qv::RiceConfig config;
    qv::test::expectThrown(
        [&] { qv::RiceConfigLoader::loadRiceConfig(config, QStringLiteral("XL")); },
        {QStringLiteral("JSONGRAMMAR_PARSE"), qv::test::MessageMatch::any(), std::nullopt, "json.parse", std::nullopt});
}

} // namespace
