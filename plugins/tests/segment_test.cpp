// The segment model on a fake host.
#include "plugsegmenttool.h"
#include "segment.h"

#include <fakehost.h>

#include <gtest/gtest.h>

namespace segmenttest {

// The host gets its scale before the plug-in is built, and is declared first so that it outlives
// the plug-in holding its address.
struct Scene
{
    qv::test::FakeHost host;
    std::unique_ptr<qv::PlugSegmentTool> plugin;
    Scene(float fovW, float fovH, float worldW, float worldH, bool scaled = true)
    {
        host.hasFieldOfView = scaled;
        host.fovWidth = fovW;
        host.fovHeight = fovH;
        host.worldWidth = worldW;
        host.worldHeight = worldH;
        plugin.reset(new qv::PlugSegmentTool(&host));
    }
    float length(float x1, float y1, float x2, float y2)
    {
        qv::Segment s(plugin.get(), 1);
        s.addHandle(x1, y1);
        s.addHandle(x2, y2);
        return s._length;
    }
};

TEST(Segment, LengthInMicrometresRoundedToOneDecimal)
{
    // The first case has 400 / 2.0 = 200 um per world unit across and 300 / 1.5 = 200 down. The
    // offsets 0.3 and 0.4 become 60 and 80 um, hence 100. The last two show rounding to the
    // nearest tenth: 12.34 gives 12.3, 12.36 gives 12.4.
    const struct Case
    {
        float fovW, fovH, worldW, worldH;
        float x1, y1, x2, y2;
        float expected;
    } cases[] = {
        {400, 300, 2.0f, 1.5f, 0.1f, 0.2f, 0.4f, 0.6f, 100.0f},
        {400, 300, 2.0f, 1.5f, 0.3f, 0.3f, 0.3f, 0.3f, 0.0f},
        {12.34f, 1, 1.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.5f, 12.3f},
        {12.36f, 1, 1.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.5f, 12.4f},
    };
    for (const Case& c : cases) {
        Scene scene(c.fovW, c.fovH, c.worldW, c.worldH);
        EXPECT_FLOAT_EQ(scene.length(c.x1, c.y1, c.x2, c.y2), c.expected) << c.expected;
    }
    // Without scale information no length is made up.
    Scene unscaled(400, 300, 2.0f, 1.5f, false);
    EXPECT_EQ(unscaled.length(0.1f, 0.2f, 0.4f, 0.6f), 0.0f);
}

TEST(Segment, OneHandleReadsNoMissingEnd)
{
    Scene scene(400, 300, 2.0f, 1.5f);
    qv::Segment s(scene.plugin.get(), 1);
    s.addHandle(0.5f, 0.25f);
    EXPECT_EQ(s._shapePoints.size(), 1u);
    EXPECT_EQ(s._length, 0.0f);
    float x1, y1, x2, y2;
    s.getEnds(x1, y1, x2, y2);
    EXPECT_EQ(x1, 0.5f);
    EXPECT_EQ(x2, 0.0f);
    // A second handle on the very spot of the first still counts as an end.
    s.addHandle(0.5f, 0.25f);
    EXPECT_EQ(s._shapePoints.size(), 2u);
}

TEST(Segment, GrabbingIsAStrictSquareAndEndOneWins)
{
    Scene scene(400, 300, 2.0f, 1.5f);
    qv::Segment s(scene.plugin.get(), 1);
    s.addHandle(0.5f, 0.5f);
    s.addHandle(0.52f, 0.5f);
    // 0.5, 0.25 and their difference are exact in binary, so this really tests the limit itself.
    EXPECT_FALSE(s.grabHandle(0.25f, 0.5f, 0.25f)); // exactly handleSize away
    // The point is 0.01 from both ends, so either could be taken and the order of the search
    // decides.
    EXPECT_TRUE(s.grabHandle(0.51f, 0.5f, 0.1f));
    s.moveHandle(0.3f, 0.3f);
    float x1, y1, x2, y2;
    s.getEnds(x1, y1, x2, y2);
    EXPECT_EQ(x1, 0.3f); // end 1 was grabbed
    EXPECT_EQ(x2, 0.52f);
    // Grabbing by index takes 0 or 1, the two ends.
    EXPECT_FALSE(s.grabHandle(2));
    EXPECT_FALSE(s.grabHandle(-1));
    EXPECT_TRUE(s.grabHandle(1));
}

TEST(Segment, ColourComponents)
{
    Scene scene(400, 300, 2.0f, 1.5f);
    qv::Segment s(scene.plugin.get(), 1);
    s.setColor(QColor(255, 128, 0));
    EXPECT_FLOAT_EQ(s._r, 1.0f);
    EXPECT_NEAR(s._g, 0.502f, 1e-3);
    EXPECT_FLOAT_EQ(s._b, 0.0f);
}

TEST(Segment, StaleIdsAreIgnored)
{
    Scene scene(400, 300, 2.0f, 1.5f);
    EXPECT_EQ(scene.plugin->getSegment(1), nullptr);
    for (int id = 1; id <= 2; ++id) {
        // initSegment() prepares _segmentDrawn, which addSegment() then puts in the list. Ids
        // start at 1, so 0 is as unknown as 3.
        scene.plugin->initSegment(id, QColor(Qt::red));
        scene.plugin->addSegment(scene.plugin->_segmentDrawn);
    }
    EXPECT_EQ(scene.plugin->getSegment(3), nullptr);
    scene.plugin->setSegmentColor(3, QColor(Qt::blue));
    EXPECT_FALSE(scene.plugin->removeSegment(3).isValid());
    EXPECT_FALSE(scene.plugin->removeSegment(0).isValid());
    EXPECT_EQ(scene.plugin->getNbSegments(), 2);
    EXPECT_EQ(scene.plugin->removeSegment(1), QColor(Qt::red));
    // The former segment 2 has moved up and must carry the id of its new place.
    EXPECT_EQ(scene.plugin->getSegment(1)->_id, 1);
}

} // namespace segmenttest
