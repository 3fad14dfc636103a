/*
 * Checks the image processing section in the order a program would use it: defaults present at
 * construction, groups found by path, then a file that sets keys at the top level and in three
 * nested groups. Assignment at the end must copy nested values and leave the two records
 * independent.
 */
#include <libsettings/configmgr.h>

#include <testsupport/testenv.h>

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(ConfigImageProcStream, EveryKeyHasADefaultAndTheSectionLoadsByPath)
{
    qv::ConfigMgr mgr;
    // Runs before any load, so the constructors alone must supply a default for each key in the
    // manager's tree.
    EXPECT_TRUE(mgr.checkAllPropInit());
    EXPECT_EQ(mgr.findPathChild(QStringLiteral("ips")), &mgr.ips);
    EXPECT_EQ(mgr.findPathChild(QStringLiteral("ips/fov_xsize")), &mgr.ips.fov_xsize);
    EXPECT_EQ(mgr.findPathChild(QStringLiteral("ips/gaussshep")), &mgr.ips.gaussshep);
    EXPECT_NE(mgr.findPathChild(QStringLiteral("ips/delaunay")), nullptr);
    EXPECT_NE(mgr.findPathChild(QStringLiteral("ips/bspline")), nullptr);
    EXPECT_EQ(mgr.ips._value_reconstruction_method, 3);

    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("ips.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is partial on purpose of the check: keys it leaves out are no error.
    f.write("<c><ips><masking>0</masking><nbpix_per_fiber>2.5</nbpix_per_fiber>"
            "<fov_xsize><fovmax640>640</fovmax640></fov_xsize>"
            "<moslp><voronoi_reconstruction>1</voronoi_reconstruction></moslp>"
            "<gaussshep><output_sigma_filter>0.75</output_sigma_filter></gaussshep></ips></c>");
    f.close();
    mgr.load(QStringLiteral("ips"), path);
    EXPECT_EQ(mgr.ips._value_masking, 0);
    EXPECT_FLOAT_EQ(mgr.ips._value_nbpix_per_fiber, 2.5f);
    EXPECT_EQ(mgr.ips.fov_xsize._value_fovmax640, 640);
    EXPECT_EQ(mgr.ips.moslp._value_voronoi_reconstruction, 1);
    EXPECT_FLOAT_EQ(mgr.ips.gaussshep._value_output_sigma_filter, 0.75f);

    qv::ConfigImageProcStream copy;
    copy = mgr.ips;
    EXPECT_EQ(copy.fov_xsize._value_fovmax640, 640);
    EXPECT_TRUE(copy.set(QStringLiteral("masking"), 1));
    // The copy was set to 1 by name; the manager still holds the 0 from the file.
    EXPECT_EQ(mgr.ips._value_masking, 0);
}

} // namespace
