#include <libglcanvas/gllinetexturerender.h>

#include "testpalette.h"

#include <fakehost.h>
#include <gltest.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace linetexture_test {

using qv::GLLineTextureRender;
using qv::test::expectedColour;

// Sample i of frame f: a level that differs from frame to frame and along the line.
int level(int f, int i) { return 1 + (f * 7 + i * 3) % 999; }

class LineTexture : public qv::test::GLTest
{
protected:
    // A movie of n frames of s samples.
    void makeMovie(int n, int s)
    {
        _host.nbFrames = static_cast<unsigned>(n);
        _host.frameWidth = s;
        _host.frames.clear();
        for (int f = 0; f < n; ++f) {
            std::vector<std::int16_t> line(static_cast<size_t>(s));
            for (int i = 0; i < s; ++i)
                line[static_cast<size_t>(i)] = static_cast<std::int16_t>(level(f, i));
            _host.frames[f] = line;
        }
    }

    std::unique_ptr<GLLineTextureRender> makeRender(int w, int h)
    {
        auto r =
            std::make_unique<GLLineTextureRender>(RenderEngineDescriptor {RE_2D_TEXLINE, QStringLiteral("l")}, true);
        r->resize(w, h);
        showExposed(r.get());
        r->setPluginInterface(&_host);
        r->imageType(qv::GLIV_1D_USHORT);
        r->setImageSmooth(false);
        r->palette(qv::test::threeColours());
        return r;
    }

    // Shows frame f as the host's current frame.
    void show(GLLineTextureRender& r, int f)
    {
        _host.currentFrame = f;
        const auto& line = _host.frames.at(f);
        r.viewImage(_host.frameWidth, 1, line.data());
    }

    int rawFrameCalls() const
    {
        return static_cast<int>(std::count(_host.calls.begin(), _host.calls.end(), "getRawFrame"));
    }

    qv::test::FakeHost _host;
};

TEST_F(LineTexture, RebuildsOnlyWhenTheMovieJumps)
{
    makeMovie(400, 16);
    auto r = makeRender(300, 40);
    struct Step
    {
        int frame;
        int rawCalls; // frames fetched by the step: 299 rebuilt and the current one
    };
    const Step steps[] = {{0, 300}, {1, 0}, {2, 0}, {10, 300}, {50, 300}, {51, 0}, {399, 300}, {0, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        _host.calls.clear();
        show(*r, s.frame);
        EXPECT_EQ(rawFrameCalls(), s.rawCalls);
        EXPECT_EQ(r->currentFrame(), static_cast<unsigned>(s.frame));
        EXPECT_EQ(r->columns().size(), 300u);
    }
}

TEST_F(LineTexture, TextureSizesFollowTheWidestFrame)
{
    qv::test::FakeHost none;
    auto r = std::make_unique<GLLineTextureRender>(RenderEngineDescriptor {RE_2D_TEXLINE, QStringLiteral("l")}, true);
    r->resize(50, 50);
    showExposed(r.get());
    std::vector<std::uint16_t> line(600, 10);
    struct Case
    {
        int samples;
        unsigned texSize;
        float mapSize;
    };
    const Case cases[] = {{300, 512, 0.5859375f}, {600, 1024, 0.5859375f}, {300, 1024, 0.29296875f}};
    for (const Case& c : cases) {
        r->viewImage(c.samples, 1, line.data());
        EXPECT_EQ(r->columns().front().texSize, c.texSize) << c.samples;
        EXPECT_FLOAT_EQ(r->columns().front().mapSize, c.mapSize) << c.samples;
    }
}

TEST_F(LineTexture, ColumnsShowThePreviousFramesNewestFirst)
{
    const int w = 300, h = 60;
    makeMovie(500, h);
    auto r = makeRender(w, h);
    show(*r, 40);
    for (int f = 41; f <= 45; ++f)
        show(*r, f);
    const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
    ASSERT_EQ(grab.size(), QSize(w, h));
    int mismatches = 0;
    // Column k's line lies at x = k * w / (w + 1) pixels, just left of pixel k + 1's
    // edge, so the software rasteriser draws it in pixel column k - 1: the newest line,
    // on the left edge, falls outside, and pixel column k shows frame cur - 1 - k.
    for (int k = 0; k < w - 1; ++k)
        for (int row = 0; row < h; row += 7) {
            const int frame = (45 - 1 - k + 500) % 500;
            const QRgb want = expectedColour(level(frame, h - 1 - row));
            // The look-up table rounds in single precision: a byte may differ by one.
            if (qv::test::channelDistance(grab.pixel(k, row), want) > 1 && ++mismatches < 5)
                ADD_FAILURE() << "column " << k << " row " << row << " frame " << frame << std::hex << " got "
                              << grab.pixel(k, row) << " want " << want << std::dec << " level "
                              << level(frame, h - 1 - row);
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(LineTexture, NarrowingDropsTheOldestColumnsAtThePaint)
{
    makeMovie(1000, 8);
    auto r = makeRender(400, 30);
    show(*r, 500);
    EXPECT_EQ(r->columns().size(), 400u);
    r->resize(250, 30);
    qv::test::GLTest::waitExposed(r.get());
    r->grabFrameBuffer(qv::GRAB_ROOT);
    EXPECT_EQ(r->columns().size(), 250u);
}

TEST_F(LineTexture, EmptyMovieNeverRebuilds)
{
    _host.nbFrames = 0;
    auto r = makeRender(100, 30);
    std::vector<std::uint16_t> line(8, 300);
    r->viewImage(8, 1, line.data());
    r->viewImage(8, 1, line.data());
    EXPECT_EQ(rawFrameCalls(), 0);
    EXPECT_EQ(r->columns().size(), 2u);
}

} // namespace linetexture_test
