/*
 * Checks that a stitcher configuration read from XML lands in the right members, both for the
 * shipped file and for a small one written on the spot. The first test compares the loaded record
 * with a default-built one through a recursive walk over keys and children; the second reads
 * chosen values directly and again after a copy assignment.
 */
#include <libsettings/configparser.h>
#include <libsettings/configstitcher.h>

#include <testenv.h>

#include <gtest/gtest.h>

#include <QFile>

#include <list>

namespace {

// Every key of the node and of its children equals, as text, the other node's key and is set.
void expectSameKeys(qv::BaseConfig& loaded, qv::BaseConfig& defaults, const QString& path)
{
    std::list<QString> keys;
    defaults.getList(keys);
    for (const QString& key : keys) {
        QString a, b;
        ASSERT_TRUE(loaded.getAsString(key, a)) << (path + key).toStdString();
        defaults.getAsString(key, b);
        EXPECT_EQ(a, b) << (path + key).toStdString();
        // A key left out of the file would compare equal too, as probe_diameter does in the second
        // test, so equality alone does not prove that the file holds it.
        EXPECT_TRUE(loaded.isSet(key)) << (path + key).toStdString();
    }
    // Differing counts must stop here, before the loop indexes both nodes in step. The assertion
    // leaves only this call, so a parent's loop still goes on to its next child.
    ASSERT_EQ(loaded.childCount(), defaults.childCount());
    for (int i = 0; i < defaults.childCount(); ++i)
        expectSameKeys(*loaded[i], *defaults[i], path + defaults.childName(i) + QLatin1Char('/'));
}

TEST(ConfigStitcher, ShippedFileHoldsEveryKeyWithItsDefault)
{
    qv::ConfigStitcher loaded;
    qv::ConfigParser(&loaded).parse(qv::test::SourceResources::path() + QStringLiteral("/etc/config/stitcher.xml"),
                                    QStringLiteral("stitcher"));
    EXPECT_TRUE(loaded.checkAllPropInit());
    qv::ConfigStitcher defaults;
    expectSameKeys(loaded, defaults, QString());
    // The child found by name must be the member itself, not a copy of it.
    EXPECT_EQ(loaded.child(QStringLiteral("blockmatching")), &loaded.blockmatching);
}

TEST(ConfigStitcher, KeysAndBlockMatchingAreReadByName)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("stitcher.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<configuration><stitcher><n_images_per_strip>10</n_images_per_strip>"
            "<register_bkg>false</register_bkg><angle_step2>0.25</angle_step2>"
            "<blockmatching><number_of_scales>3</number_of_scales></blockmatching></stitcher></configuration>");
    // Closing flushes what QFile still buffers, so the parser, which is given only the path, finds
    // the whole text.
    f.close();
    qv::ConfigStitcher loaded;
    qv::ConfigParser(&loaded).parse(path, QStringLiteral("stitcher"));
    EXPECT_EQ(loaded._value_n_images_per_strip, 10);
    EXPECT_FALSE(loaded._value_register_bkg);
    EXPECT_FLOAT_EQ(loaded._value_angle_step2, 0.25f);
    EXPECT_EQ(loaded.blockmatching._value_number_of_scales, 3);
    // The file leaves this key out, so the default must still stand.
    EXPECT_FLOAT_EQ(loaded._value_probe_diameter, loaded._defaultValue_probe_diameter);

    qv::ConfigStitcher copy;
    copy = loaded;
    EXPECT_EQ(copy.blockmatching._value_number_of_scales, 3);
    int scales = 0;
    // Asks the copy by name as well as through its member; both routes must give the 3 taken over
    // from loaded.
    ASSERT_TRUE(copy.findPathChild(QStringLiteral("blockmatching"))->get(QStringLiteral("number_of_scales"), scales));
    EXPECT_EQ(scales, 3);
}

} // namespace
