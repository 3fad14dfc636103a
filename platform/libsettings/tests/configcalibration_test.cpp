#include <libsettings/configcalibration.h>
#include <libsettings/configmgr.h>

#include <testenv.h>

#include <gtest/gtest.h>

namespace {

// The shipped file states the defaults the records hold.
TEST(ConfigCalibration, ShippedFileHoldsTheDefaults)
{
    qv::ConfigCalibration loaded;
    loaded.standard._value_do_zoom = 7;
    loaded.standard.adjgraphparam_configuration._value_under_sized_factor = 9.f;
    qv::ConfigCalibration defaults;
    auto* manager = qv::ConfigMgr::instance();
    qv::ConfigCalibration saved;
    saved = manager->calibration;
    manager->load(QStringLiteral("calibration"),
                  qv::test::SourceResources::path() + QStringLiteral("/etc/config/calibration.xml"));
    loaded = manager->calibration;
    manager->calibration = saved;

    std::list<QString> keys;
    defaults.standard.getList(keys);
    EXPECT_EQ(keys.size(), 8u);
    for (const QString& key : keys) {
        QString a, b;
        ASSERT_TRUE(loaded.standard.getAsString(key, a)) << key.toStdString();
        defaults.standard.getAsString(key, b);
        EXPECT_EQ(a, b) << key.toStdString();
        EXPECT_TRUE(loaded.standard.isSet(key)) << key.toStdString();
    }
    keys.clear();
    defaults.standard.adjgraphparam_configuration.getList(keys);
    EXPECT_EQ(keys.size(), 7u);
    for (const QString& key : keys) {
        QString a, b;
        loaded.standard.adjgraphparam_configuration.getAsString(key, a);
        defaults.standard.adjgraphparam_configuration.getAsString(key, b);
        EXPECT_EQ(a, b) << key.toStdString();
    }
}

TEST(ConfigCalibration, SectionIsFoundByPath)
{
    auto* manager = qv::ConfigMgr::instance();
    EXPECT_EQ(manager->findPathChild(QStringLiteral("calibration/standard/adjgraphparam_configuration")),
              &manager->calibration.standard.adjgraphparam_configuration);
}

} // namespace
