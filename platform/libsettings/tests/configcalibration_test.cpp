/*
 * Compares the calibration section of the shipped file with the defaults of a newly built record,
 * group by group, and checks that nested groups can be reached by path. The load goes through the
 * process-wide manager, whose record is saved first and assigned back afterwards. The comparison
 * works on a copy, so it does not depend on the manager's later state.
 */
#include <libsettings/configcalibration.h>
#include <libsettings/configmgr.h>

#include <testenv.h>

#include <gtest/gtest.h>

namespace {

// The shipped file states the defaults the records hold.
TEST(ConfigCalibration, ShippedFileHoldsTheDefaults)
{
    // Two members, one of them in a nested group, start with values unlike those expected. If the
    // assignment from the manager skipped the nested group, the 9 would remain and the comparison
    // would fail.
    qv::ConfigCalibration loaded;
    loaded.standard._value_do_zoom = 7;
    loaded.standard.adjgraphparam_configuration._value_under_sized_factor = 9.f;
    qv::ConfigCalibration defaults;
    auto* manager = qv::ConfigMgr::instance();
    qv::ConfigCalibration saved;
    saved = manager->calibration;
    manager->load(QStringLiteral("calibration"),
                  qv::test::SourceResources::path() + QStringLiteral("/etc/config/calibration.xml"));
    // Copies the whole tree of groups before the manager gets its earlier values back.
    loaded = manager->calibration;
    manager->calibration = saved;

    // Every key of each record: the file's value equals the record's default and is set.
    struct Record
    {
        const char* name;
        qv::BaseConfig& loaded;
        qv::BaseConfig& defaults;
        // Counts the group's own keys without those of its children: standard has 10, although the
        // groups below it hold 7, 1, 4 and 2 more.
        std::size_t keys;
    };
    const Record records[] = {
        {"standard", loaded.standard, defaults.standard, 10},
        {"adjgraphparam_configuration", loaded.standard.adjgraphparam_configuration,
         defaults.standard.adjgraphparam_configuration, 7},
        {"fiber_confidence", loaded.standard.fiber_confidence, defaults.standard.fiber_confidence, 1},
        {"cov_matrix", loaded.standard.fiber_confidence.cov_matrix, defaults.standard.fiber_confidence.cov_matrix, 4},
        {"mean_vector", loaded.standard.fiber_confidence.mean_vector, defaults.standard.fiber_confidence.mean_vector,
         2},
        {"linescan", loaded.linescan, defaults.linescan, 2},
        {"autocal", loaded.autocal, defaults.autocal, 7},
        {"exsearch", loaded.autocal.exsearch, defaults.autocal.exsearch, 4},
        {"blockproc", loaded.autocal.blockproc, defaults.autocal.blockproc, 2},
        {"blockmatching", loaded.autocal.blockproc.blockmatching, defaults.autocal.blockproc.blockmatching, 20},
    };
    for (const Record& r : records) {
        std::list<QString> keys;
        r.defaults.getList(keys);
        // The fixed count catches a key added to or dropped from the record, which a loop over the
        // record's own list cannot notice.
        EXPECT_EQ(keys.size(), r.keys) << r.name;
        for (const QString& key : keys) {
            QString a, b;
            // Stops at a key that cannot be read, since a comparison with empty text would say
            // less.
            ASSERT_TRUE(r.loaded.getAsString(key, a)) << r.name << "/" << key.toStdString();
            r.defaults.getAsString(key, b);
            EXPECT_EQ(a, b) << r.name << "/" << key.toStdString();
            EXPECT_TRUE(r.loaded.isSet(key)) << r.name << "/" << key.toStdString();
        }
    }
}

TEST(ConfigCalibration, SectionIsFoundByPath)
{
    // Compares addresses, so a path must lead to the very member that code reads directly, up to
    // four names deep.
    auto* manager = qv::ConfigMgr::instance();
    EXPECT_EQ(manager->findPathChild(QStringLiteral("calibration/standard/adjgraphparam_configuration")),
              &manager->calibration.standard.adjgraphparam_configuration);
    EXPECT_EQ(manager->findPathChild(QStringLiteral("calibration/standard/fiber_confidence/cov_matrix")),
              &manager->calibration.standard.fiber_confidence.cov_matrix);
    EXPECT_EQ(manager->findPathChild(QStringLiteral("calibration/linescan")), &manager->calibration.linescan);
    EXPECT_EQ(manager->findPathChild(QStringLiteral("calibration/autocal/blockproc/blockmatching")),
              &manager->calibration.autocal.blockproc.blockmatching);
}

} // namespace
