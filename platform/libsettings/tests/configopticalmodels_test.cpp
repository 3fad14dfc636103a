/*
 * Checks the three optical model records that sit side by side under one section. The first test
 * compares the shipped file with the defaults, finding the records by name; the second loads a
 * partial file and follows values into the right child, then into an assigned copy. Because the
 * three records share key names, a value that lands in the wrong child is the main error looked
 * for.
 */
#include <libsettings/configmgr.h>
#include <libsettings/configopticalmodels.h>

#include <testenv.h>

#include <gtest/gtest.h>

#include <QFile>

#include <list>

namespace {

// These names must match the registered child names, since the loop looks the records up by them.
const char* const kModels[] = {"fluo", "retro", "webcam"};

// The shipped file sets every key of the three records, each to the record's default.
TEST(ConfigOpticalModels, ShippedFileHoldsEveryKeyWithItsDefault)
{
    qv::ConfigMgr mgr;
    mgr.load(QStringLiteral("opticalmodel"),
             qv::test::SourceResources::path() + QStringLiteral("/etc/config/opticalmodel.xml"));
    // Built apart from the manager, so it keeps constructor values whatever the file holds.
    const qv::ConfigOpticalModels defaults;
    EXPECT_EQ(mgr.child(QStringLiteral("opticalmodel")), &mgr.opticalmodel);
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        const QString name = QString::fromLatin1(model);
        const qv::BaseConfig* loaded = mgr.opticalmodel.child(name);
        const qv::BaseConfig* expected = defaults.child(name);
        // Ends the test at an unknown name, because both pointers are used below.
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(expected, nullptr);
        std::list<QString> keys;
        expected->getList(keys);
        // Fixes the number of keys, as an empty list would let the loop pass without a comparison.
        EXPECT_EQ(keys.size(), 6u);
        for (const QString& key : keys) {
            QString a, b;
            ASSERT_TRUE(loaded->getAsString(key, a)) << key.toStdString();
            expected->getAsString(key, b);
            EXPECT_EQ(a, b) << key.toStdString();
        }
    }
    // Literal values fix the defaults themselves; the loop above would still pass if the file and
    // the constructor changed together.
    EXPECT_FLOAT_EQ(defaults.retro._value_min_calibration_coeff, 0.01f);
    EXPECT_FLOAT_EQ(defaults.retro._value_max_calibration_coeff, 1.0f);
    EXPECT_FLOAT_EQ(defaults.retro._value_quantile_for_estimation_of_max, 0.98f);
    EXPECT_EQ(defaults.webcam._value_saturation_level, 8191);
    EXPECT_TRUE(defaults.fluo._value_compensate_fiber_injection);
    EXPECT_TRUE(defaults.fluo._value_substract_background);
}

// Keys are read by name into the child they belong to, with their types; assignment then
// copies values of every child while the copy's keys stay bound to its own members.
TEST(ConfigOpticalModels, KeysLoadByChildAndCopiesStayIndependent)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("om.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The two groups set different keys, and fluo is left out, so that the checks can tell the
    // children apart.
    f.write("<configuration><opticalmodel>"
            "<retro><saturation_level>4095</saturation_level><compensate_fiber_injection>false"
            "</compensate_fiber_injection></retro>"
            "<webcam><min_calibration_coeff>0.25</min_calibration_coeff></webcam>"
            "</opticalmodel></configuration>");
    f.close();
    qv::ConfigMgr mgr;
    mgr.load(QStringLiteral("opticalmodel"), path);
    EXPECT_EQ(mgr.opticalmodel.retro._value_saturation_level, 4095);
    EXPECT_FALSE(mgr.opticalmodel.retro._value_compensate_fiber_injection);
    EXPECT_FLOAT_EQ(mgr.opticalmodel.webcam._value_min_calibration_coeff, 0.25f);
    // fluo keeps 8191 although retro, with the same key name, was given 4095.
    EXPECT_EQ(mgr.opticalmodel.fluo._value_saturation_level, 8191);
    EXPECT_TRUE(mgr.opticalmodel.fluo._value_compensate_fiber_injection);
    EXPECT_EQ(mgr.findPathChild(QStringLiteral("opticalmodel/webcam")), &mgr.opticalmodel.webcam);

    qv::ConfigOpticalModels copy;
    copy = mgr.opticalmodel;
    EXPECT_EQ(copy.retro._value_saturation_level, 4095);
    EXPECT_FLOAT_EQ(copy.webcam._value_min_calibration_coeff, 0.25f);
    // Sets by name through the copy's own child; the manager's 4095 must survive the 100.
    EXPECT_TRUE(copy.retro.set(QStringLiteral("saturation_level"), 100));
    EXPECT_EQ(copy.retro._value_saturation_level, 100);
    EXPECT_EQ(mgr.opticalmodel.retro._value_saturation_level, 4095);
}

} // namespace
