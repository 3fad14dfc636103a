/*
 * Checks that the centering section can be loaded by key name and that its shipped file agrees
 * with the record's defaults. Both tests go through a helper that borrows the process-wide
 * manager, takes a copy of the filled record and puts the earlier record back, so they can run in
 * either order.
 */
#include <libsettings/configcalibcentering.h>
#include <libsettings/configmgr.h>

#include <testenv.h>

#include <gtest/gtest.h>

#include <QFile>

#include <list>

namespace {

// Loads a section file into the process-wide manager and copies the record it filled into
// loaded; the manager's record is restored afterwards.
void loadCentering(const QString& file, qv::ConfigCalibCentering& loaded)
{
    auto* manager = qv::ConfigMgr::instance();
    // Saved by assignment, which copies values while each record keeps its own key bindings.
    qv::ConfigCalibCentering saved;
    saved = manager->calibcentering;
    try {
        manager->load(QStringLiteral("calibcentering"), file);
    } catch (...) {
        // Restores before rethrowing, so that a failed load leaves no changed values for later
        // tests in the process.
        manager->calibcentering = saved;
        throw;
    }
    // Must come before the restore on the next step, which overwrites the loaded values.
    loaded = manager->calibcentering;
    manager->calibcentering = saved;
}

TEST(ConfigCalibCentering, ShippedFileHoldsEveryKeyWithItsDefault)
{
    qv::ConfigCalibCentering loaded;
    loadCentering(qv::test::SourceResources::path() + QStringLiteral("/etc/config/calibcentering.xml"), loaded);
    const qv::ConfigCalibCentering defaults;
    std::list<QString> keys;
    defaults.getList(keys);
    EXPECT_EQ(keys.size(), 18u);
    for (const QString& key : keys) {
        // Comparing as text lets one loop handle keys of different types.
        QString a, b;
        ASSERT_TRUE(loaded.getAsString(key, a)) << key.toStdString();
        defaults.getAsString(key, b);
        EXPECT_EQ(a, b) << key.toStdString();
        // Equal text alone would not show that the key counts as set after the load.
        EXPECT_TRUE(loaded.isSet(key)) << key.toStdString();
    }
    EXPECT_EQ(qv::ConfigMgr::instance()->child(QStringLiteral("calibcentering")),
              &qv::ConfigMgr::instance()->calibcentering);
}

TEST(ConfigCalibCentering, KeysAreReadByNameWithTheirTypes)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("centering.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<configuration><calibcentering><grad_sigma>1.5</grad_sigma><border_width>4</border_width>"
            "<constrain_radius>1</constrain_radius><ransac_distance_threshold>0.75</ransac_distance_threshold>"
            "</calibcentering></configuration>");
    f.close();
    qv::ConfigCalibCentering loaded;
    loadCentering(path, loaded);
    EXPECT_FLOAT_EQ(loaded._value_grad_sigma, 1.5f);
    EXPECT_EQ(loaded._value_border_width, 4);
    EXPECT_EQ(loaded._value_constrain_radius, 1);
    EXPECT_FLOAT_EQ(loaded._value_ransac_distance_threshold, 0.75f);
    // angle_step is absent from the file, so it keeps its default.
    EXPECT_FLOAT_EQ(loaded._value_angle_step, loaded._defaultValue_angle_step);
    // The file gave 4; reading 10 from the manager shows that the helper restored it.
    EXPECT_EQ(qv::ConfigMgr::instance()->calibcentering._value_border_width, 10);
}

} // namespace
