/*
 * Loads the acquisition section from the shipped file and from a file written here, and compares
 * the two crop bounds with the expected numbers. A record built without any file is checked last,
 * which ties the shipped values to the constructor's defaults.
 */
#include <libsettings/configacquisition.h>
#include <libsettings/configmgr.h>

#include <testenv.h>

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Each file's section, loaded into a fresh manager, against what the record must hold.
TEST(ConfigAcquisition, ShippedDefaultsAndKeysReadByName)
{
    qv::test::TempDir dir;
    const QString written = dir.filePath(QStringLiteral("acquisition.xml"));
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<configuration><acquisition><processed_crop_min>-40</processed_crop_min>"
            "<processed_crop_max>1200</processed_crop_max></acquisition></configuration>");
    // Closing flushes the buffered text, so the manager's own read of the path finds the whole
    // section.
    f.close();
    struct Case
    {
        QString file;
        int cropMin, cropMax;
    };
    // The written bounds differ from the defaults 0 and 4095, and the negative one shows that the
    // sign is kept.
    const Case cases[] = {
        {qv::test::SourceResources::path() + QStringLiteral("/etc/config/acquisition.xml"), 0, 4095},
        {written, -40, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // A new manager per case keeps values of one file from passing to the next.
        qv::ConfigMgr mgr;
        mgr.load(QStringLiteral("acquisition"), c.file);
        EXPECT_TRUE(mgr.acquisition.checkAllPropInit());
        EXPECT_EQ(mgr.acquisition._value_processed_crop_min, c.cropMin);
        EXPECT_EQ(mgr.acquisition._value_processed_crop_max, c.cropMax);
        EXPECT_EQ(mgr.child(QStringLiteral("acquisition")), &mgr.acquisition);
    }
    const qv::ConfigAcquisition defaults;
    EXPECT_EQ(defaults._value_processed_crop_min, 0);
    EXPECT_EQ(defaults._value_processed_crop_max, 4095);
}

} // namespace
