/*
 * Checks which renders a RenderMgr offers and how the grabs of two renders are joined into one
 * image. The first tests set an application type and a mosaic flag through ScopedViewerConfig, ask
 * getAllowedRender for an image type and compare the answer with a list built by descriptors().
 * The configuration object has to be alive during that call. The last test needs no manager: it
 * passes two plain coloured images to composeDualGrab and checks every pixel of the result.
 */
#include <libglcanvas/dualrendertmpl.h>
#include <libglcanvas/rendermgr.h>

#include "viewerconfig.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using qv::RenderMgr;
using qv::test::ScopedViewerConfig;

// Turns types into full descriptors in the given order. The results are compared as vectors, so
// the order of the offered renders counts too. A type without an entry in the map makes at()
// throw, so a new render needs its name added here.
std::vector<RenderEngineDescriptor> descriptors(const std::vector<RenderEngineType>& types)
{
    static const std::map<RenderEngineType, const char*> names = {
        {RE_2D_IMAGE, "Image only"},          {RE_2D_LINE, "2D line graph"},
        {RE_3D_LINE, "3D line graph"},        {RE_IMAGE_HEIGHTFIELD, "Image heightfield"},
        {RE_2D_TEXLINE, "2D line scrolling"}, {RE_2D_THUMBNAIL, "Image and thumbnails"},
        {RE_2D_MOSAIC, "Live mosaicing"}};
    std::vector<RenderEngineDescriptor> out;
    for (RenderEngineType t : types)
        out.push_back(RenderEngineDescriptor {t, QString::fromLatin1(names.at(t))});
    return out;
}

TEST(RenderMgr, AllowedRendersByImageTypeApplicationAndContext)
{
    struct Case
    {
        qv::ImageViewerContext context;
        const char* appType;
        bool mosaic;
        qv::GlivImageType imageType;
        std::vector<RenderEngineType> expected;
    };
    // Only 16-bit palette images depend on context, application and mosaic flag; the other types
    // give the same list in each row. The height field appears just for the player with an
    // application other than the two named ones. "Sovalum" with a capital gets the image render
    // that "sovalum" lacks when acquiring, so the comparison is case-sensitive. The last row casts
    // a number to the image type and expects an empty list.
    const Case cases[] = {
        {qv::IV_ACQ, "sovalum", true, qv::GLIV_2D_PAL16, {RE_2D_THUMBNAIL, RE_2D_MOSAIC}},
        {qv::IV_ACQ, "sovalum", false, qv::GLIV_2D_PAL16, {RE_2D_THUMBNAIL}},
        {qv::IV_ACQ, "scopedesk", true, qv::GLIV_2D_PAL16, {RE_2D_THUMBNAIL, RE_2D_MOSAIC}},
        {qv::IV_PLAYER, "scopedesk", false, qv::GLIV_2D_PAL16, {RE_2D_IMAGE, RE_2D_THUMBNAIL}},
        {qv::IV_PLAYER, "sovalum", true, qv::GLIV_2D_PAL16, {RE_2D_IMAGE, RE_2D_THUMBNAIL, RE_2D_MOSAIC}},
        {qv::IV_PLAYER,
         "other",
         true,
         qv::GLIV_2D_PAL16,
         {RE_2D_IMAGE, RE_2D_THUMBNAIL, RE_2D_MOSAIC, RE_IMAGE_HEIGHTFIELD}},
        {qv::IV_PLAYER, "other", false, qv::GLIV_2D_PAL16, {RE_2D_IMAGE, RE_2D_THUMBNAIL, RE_IMAGE_HEIGHTFIELD}},
        {qv::IV_ACQ, "other", true, qv::GLIV_2D_PAL16, {RE_2D_IMAGE, RE_2D_THUMBNAIL, RE_2D_MOSAIC}},
        {qv::IV_ACQ, "Sovalum", false, qv::GLIV_2D_PAL16, {RE_2D_IMAGE, RE_2D_THUMBNAIL}},
        {qv::IV_ACQ, "sovalum", true, qv::GLIV_2D_RGB, {RE_2D_IMAGE}},
        {qv::IV_PLAYER, "other", true, qv::GLIV_2D_PAL8, {RE_2D_IMAGE}},
        {qv::IV_ACQ, "sovalum", true, qv::GLIV_1D_USHORT, {RE_2D_LINE, RE_3D_LINE, RE_2D_TEXLINE}},
        {qv::IV_PLAYER, "other", false, qv::GLIV_1D_USHORT, {RE_2D_LINE, RE_3D_LINE, RE_2D_TEXLINE}},
        {qv::IV_PLAYER, "other", true, static_cast<qv::GlivImageType>(4), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.context << " " << c.appType << " " << c.mosaic << " " << c.imageType);
        ScopedViewerConfig config(c.appType, c.mosaic);
        const RenderMgr mgr(c.context);
        const std::list<RenderEngineDescriptor> allowed = mgr.getAllowedRender(c.imageType);
        EXPECT_EQ(std::vector<RenderEngineDescriptor>(allowed.begin(), allowed.end()), descriptors(c.expected));
        // Asking for the allowed renders must not create or select one.
        EXPECT_EQ(mgr.currentRender(), nullptr);
    }
}

TEST(RenderMgr, ConfigurationIsReadAtEachCall)
{
    // The manager is built before either configuration exists and is used under both, so a list
    // cached at construction or at the first call would fail the second check.
    const RenderMgr mgr(qv::IV_ACQ);
    std::list<RenderEngineDescriptor> allowed;
    {
        ScopedViewerConfig config("sovalum", false);
        allowed = mgr.getAllowedRender(qv::GLIV_2D_PAL16);
        EXPECT_EQ(std::vector<RenderEngineDescriptor>(allowed.begin(), allowed.end()), descriptors({RE_2D_THUMBNAIL}));
    }
    {
        ScopedViewerConfig config("sovalum", true);
        allowed = mgr.getAllowedRender(qv::GLIV_2D_PAL16);
        EXPECT_EQ(std::vector<RenderEngineDescriptor>(allowed.begin(), allowed.end()),
                  descriptors({RE_2D_THUMBNAIL, RE_2D_MOSAIC}));
    }
}

QImage filled(int w, int h, QRgb colour, QImage::Format format)
{
    QImage image(w, h, format);
    // A new QImage has undefined contents. The colours passed in are opaque, so the same 32-bit
    // value is right for the plain and the premultiplied format.
    image.fill(colour);
    return image;
}

TEST(DualRenderGrab, HalvesAreCopiedAndTheStripAndEmptyAreaAreBlack)
{
    const QRgb red = qRgb(255, 0, 0);
    const QRgb green = qRgb(0, 255, 0);
    const QRgb black = qRgb(0, 0, 0);
    const QImage first = filled(10, 20, red, QImage::Format_RGB32);
    // Smaller than the first image and in another format, so the test covers both the empty area
    // beside it and the conversion to RGB32.
    const QImage second = filled(6, 8, green, QImage::Format_ARGB32_Premultiplied);
    struct Case
    {
        Qt::Orientation orientation;
        QSize size;
        QPoint secondAt;
    };
    // A strip of 5 pixels separates the halves: 10 + 5 + 6 = 21 wide with the second at x = 15, or
    // 20 + 5 + 8 = 33 high with the second at y = 25. The other dimension is the larger of the two
    // images'.
    const Case cases[] = {{Qt::Horizontal, QSize(21, 20), QPoint(15, 0)}, {Qt::Vertical, QSize(10, 33), QPoint(0, 25)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const QImage out = qv::composeDualGrab(first, second, c.orientation);
        ASSERT_EQ(out.size(), c.size);
        EXPECT_EQ(out.format(), QImage::Format_RGB32);
        int wrong = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                // Black is the default, for the strip and for the area the smaller image leaves
                // free. The first image sits at the origin in both orientations, so its test needs
                // no case.
                QRgb expected = black;
                if (x < 10 && y < 20)
                    expected = red;
                else if (QRect(c.secondAt, QSize(6, 8)).contains(x, y))
                    expected = green;
                wrong += out.pixel(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
