/*
 * Loads configuration sections through ConfigMgr and checks the typed records they fill. One test
 * runs a table of shipped files against a default-built manager; the other writes a single file
 * with four sections, loads them one after another into the same manager and reads the values back
 * by accessor and by name.
 */
#include <libsettings/configmgr.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Every shipped section file loads into its record, and what it holds equals the
// record's built-in default, key by key, except the live mosaic, which ships on.
TEST(ShippedConfig, EveryFileLoadsWithTheDocumentedDefaults)
{
    // One shipped file: the section to read from it, its path below the resource folder and the
    // mosaic state expected after loading. A section may come from several files, as lumauto and
    // user_pref do.
    struct Case
    {
        const char* section;
        const char* file;
        bool mosaicEnabled;
    };
    const Case cases[] = {
        {"config_application", "/etc/config/qvconfigapplication-scopedesk.xml", false},
        {"main", "/etc/config/qvmain.xml", false},
        {"rendertoggle", "/etc/config/plugins/rendertoggle/rendertoggle.xml", true},
        {"image_viewer", "/etc/config/qvimageviewer.xml", false},
        {"lumauto", "/etc/config/qvlumautosova.xml", false},
        {"lumauto", "/etc/config/qvlumautolumora.xml", false},
        {"user_pref", "/etc/config/qvmodelpref.xml", false},
        {"user_pref", "/etc/config/proddefaultpref.xml", false},
    };
    const QString root = qv::test::SourceResources::path();
    for (const Case& c : cases) {
        // Adds the file name to each failure message, since the same checks run for every table
        // row.
        SCOPED_TRACE(c.file);
        // A fresh manager per file keeps values loaded from one file from masking what the next
        // one holds.
        qv::ConfigMgr loaded;
        const qv::ConfigMgr defaults;
        ASSERT_NO_THROW(loaded.load(QString::fromLatin1(c.section), root + QString::fromLatin1(c.file)));
        EXPECT_TRUE(loaded.checkAllPropInit());
        // The checks from here on run for every file, whichever section it fills. Records of the
        // other sections must keep their defaults: loading image_viewer, for example, must leave
        // the mosaic off.
        EXPECT_EQ(loaded.configApplication.appType(), defaults.configApplication.appType());
        EXPECT_EQ(loaded.configApplication.appName(), defaults.configApplication.appName());
        EXPECT_EQ(loaded.configApplication.appIcon(), defaults.configApplication.appIcon());
        EXPECT_EQ(loaded.configMain().viewerUserRoles(), QString());
        EXPECT_FALSE(loaded.configMain().tileModeBrokenAglClipRegionMacosx());
        EXPECT_EQ(loaded.renderToggle.mosaicEnabled(), c.mosaicEnabled);
        EXPECT_FLOAT_EQ(loaded.imageViewer.maximumZoomToImageWidthRatio(), 0.02f);
        // 1/350 is about 0.00286 and has no exact binary form, so the comparison allows a few
        // units in the last place.
        EXPECT_FLOAT_EQ(loaded.imageViewer.zoomStep(), 1.0f / 350.0f);
        EXPECT_EQ(loaded.lumAuto.lut.lutMin(), defaults.lumAuto.lut.lutMin());
        EXPECT_FLOAT_EQ(loaded.lumAuto.opacityMapSigma(), defaults.lumAuto.opacityMapSigma());
    }
    // Pins some defaults to literal values. For appType and opacityMapSigma the loop only compares
    // loaded with default, so it would not notice both changing together.
    const qv::ConfigMgr defaults;
    EXPECT_EQ(defaults.configApplication.appType(), QStringLiteral("scopedesk"));
    EXPECT_FALSE(defaults.renderToggle.mosaicEnabled());
    EXPECT_FLOAT_EQ(defaults.lumAuto.opacityMapSigma(), 0.01f);
}

TEST(ShippedConfig, ViewerKeysReadByNameFromTheirSections)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("viewer.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<configuration><main><viewer_user_roles>zrv</viewer_user_roles>"
            "<tile_mode_broken_agl_clip_region_macosx>true</tile_mode_broken_agl_clip_region_macosx></main>"
            "<rendertoggle><mosaic_enabled>true</mosaic_enabled></rendertoggle>"
            "<image_viewer><zoom_step>0.5</zoom_step></image_viewer>"
            "<lumauto><lut><lutmin>12</lutmin></lut></lumauto></configuration>");
    f.close();
    qv::ConfigMgr mgr;
    // Each call reads one section of the same file. The values of earlier sections must survive
    // the later loads, because all four are checked afterwards.
    for (const char* section : {"main", "rendertoggle", "image_viewer", "lumauto"})
        mgr.load(QString::fromLatin1(section), path);
    EXPECT_EQ(mgr.configMain().viewerUserRoles(), QStringLiteral("zrv"));
    EXPECT_TRUE(mgr.configMain().tileModeBrokenAglClipRegionMacosx());
    EXPECT_TRUE(mgr.renderToggle.mosaicEnabled());
    EXPECT_FLOAT_EQ(mgr.imageViewer.zoomStep(), 0.5f);
    // This key is not in the file, so its default must remain although another key of the same
    // section was loaded.
    EXPECT_FLOAT_EQ(mgr.imageViewer.maximumZoomToImageWidthRatio(), 0.02f);
    int lutmin = 0;
    // The path steps from the lumauto child to its lut child, which then reads the key by name;
    // the 12 must be reachable this way without the typed members.
    ASSERT_TRUE(mgr.findPathChild(QStringLiteral("lumauto/lut"))->get(QStringLiteral("lutmin"), lutmin));
    EXPECT_EQ(lutmin, 12);
    bool mosaic = false;
    ASSERT_TRUE(mgr.child(QStringLiteral("rendertoggle"))->get(QStringLiteral("mosaic_enabled"), mosaic));
    EXPECT_TRUE(mosaic);
}

} // namespace
