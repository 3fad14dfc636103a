/*
 * Pins down the host interface that plug-ins call: alternative names, similar-looking names,
 * default answers and enumerator values. FakeHost supplies preset answers and records the calls it
 * receives, so a test can check both the result and the member that produced it. The default
 * answers are tested on a plain PluginInterface instead, where nothing is overridden.
 */
#include <libaddonapi/plugininterface.h>

#include <fakehost.h>

#include <gtest/gtest.h>

#include <QFont>

#include <functional>

namespace {

using qv::test::FakeHost;

// One row of the alias table. The alias is only a label for failure messages, while canonical must
// match the name FakeHost records; call uses the alias and checks its answer against the values
// set in the loop below.
struct AliasCase
{
    const char* alias;
    const char* canonical;
    std::function<void(FakeHost&)> call;
};

// Each other name reaches its canonical member, with its answer.
TEST(PluginInterfaceAliases, EachAliasReachesItsCanonicalMember)
{
    // A new alias needs a row here, and its expected values must agree with the host set up in the
    // loop. The last row covers an overload, so its label carries the parameter type to tell it
    // from the canonical name.
    const std::vector<AliasCase> cases = {
        {"getMovieFileName", "movieFileName",
         [](FakeHost& h) {
             // The flag picks the form of the answer: false gives the full path, true the title.
             EXPECT_EQ(h.getMovieFileName(false), QStringLiteral("/data/a.mkt"));
             EXPECT_EQ(h.getMovieFileName(true), QStringLiteral("a"));
         }},
        {"getFileName", "movieFileName",
         [](FakeHost& h) {
             // This alias takes an int where the canonical member takes a flag; 0 acts as false
             // and 1 as true.
             EXPECT_EQ(h.getFileName(0), QStringLiteral("/data/a.mkt"));
             EXPECT_EQ(h.getFileName(1), QStringLiteral("a"));
         }},
        {"getCurrNumFrame", "getCurrentFrame",
         [](FakeHost& h) {
             unsigned i = 0;
             EXPECT_TRUE(h.getCurrNumFrame(i));
             EXPECT_EQ(i, 7u);
         }},
        {"getPalette", "currentPalette", [](FakeHost& h) { EXPECT_EQ(&h.getPalette(), &h.palette); }},
        {"isFrameDisplayed", "isImageLoaded", [](FakeHost& h) { EXPECT_TRUE(h.isFrameDisplayed()); }},
        {"stopPlayback", "stopPlaying",
         [](FakeHost& h) {
             h.stopPlayback();
             EXPECT_FALSE(h.playing);
         }},
        {"getRasterFiberIndexVec", "getRasterFiberIndexes",
         [](FakeHost& h) {
             EXPECT_EQ(h.getRasterFiberIndexVec(), (std::vector<unsigned> {3, 4}));
         }},
        {"getWorldFiberCenterVec", "getWorldFiberCenters",
         [](FakeHost& h) {
             EXPECT_EQ(h.getWorldFiberCenterVec(), (std::vector<float> {30.f, 40.f}));
         }},
        {"getFiberValue", "getNormalizedPixelValue", [](FakeHost& h) { EXPECT_FLOAT_EQ(h.getFiberValue(1, 2), 0.5f); }},
        {"getFov", "getFieldOfView",
         [](FakeHost& h) {
             // The height is called hgt because h is already the host.
             float w = 0, hgt = 0;
             EXPECT_TRUE(h.getFov(w, hgt));
             EXPECT_FLOAT_EQ(w, 600.f);
             EXPECT_FLOAT_EQ(hgt, 500.f);
         }},
        {"imageWorldWidth", "getWorldImageWidth", [](FakeHost& h) { EXPECT_FLOAT_EQ(h.imageWorldWidth(), 1.5f); }},
        {"imageWorldHeight", "getWorldImageHeight", [](FakeHost& h) { EXPECT_FLOAT_EQ(h.imageWorldHeight(), 1.f); }},
        {"screenToWorld", "viewerToWorld",
         [](FakeHost& h) {
             float wx = 0, wy = 0;
             // With 0.5 world units per viewer pixel, viewer position (4, 6) becomes world
             // position (2, 3).
             h.screenToWorld(4, 6, wx, wy);
             EXPECT_FLOAT_EQ(wx, 2.f);
             EXPECT_FLOAT_EQ(wy, 3.f);
         }},
        {"renderText", "renderTextAtWorld",
         [](FakeHost& h) {
             h.renderText(1.f, 2.f, 0.f, QStringLiteral("hello"), QFont());
             ASSERT_EQ(h.texts.size(), 1u);
             EXPECT_EQ(h.texts[0], QStringLiteral("hello"));
         }},
        {"getRenderEngineDescriptor", "currentRenderEngine",
         [](FakeHost& h) { EXPECT_EQ(h.getRenderEngineDescriptor().type, RE_2D_THUMBNAIL); }},
        {"grabViewerImage(int)", "grabViewerImage",
         [](FakeHost& h) { EXPECT_EQ(h.grabViewerImage(0).size(), QSize(3, 2)); }},
    };

    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.alias);
        // Each case gets a new host, so a call recorded for one alias cannot satisfy the check of
        // another. Most preset values differ from zero or empty, so that a default answer would
        // not pass for the right one.
        FakeHost host;
        host.moviePath = QStringLiteral("/data/a.mkt");
        host.movieTitle = QStringLiteral("a");
        host.currentFrame = 7;
        host.playing = true;
        host.rasterFibers = {3, 4};
        host.worldCenters = {30.f, 40.f};
        host.pixelValue = 0.5f;
        host.hasFieldOfView = true;
        host.fovWidth = 600.f;
        host.fovHeight = 500.f;
        host.worldWidth = 1.5f;
        host.worldHeight = 1.f;
        host.worldPerViewerPixel = 0.5f;
        host.renderEngine = RenderEngineDescriptor {RE_2D_THUMBNAIL, QStringLiteral("thumbs")};
        host.grab = QImage(3, 2, QImage::Format_RGB32);
        c.call(host);
        // The right answer alone would not show how the alias got it; the record proves that it
        // went through the canonical member, which an overriding host relies on.
        EXPECT_TRUE(host.called(c.canonical));
    }
}

// Frame -1 would turn into 4294967295 as a 32-bit unsigned number. The alias answers false instead
// and leaves the caller's variable at 9.
TEST(PluginInterfaceAliases, NegativeFrameIsNoUnsignedFrame)
{
    FakeHost host;
    host.currentFrame = -1;
    unsigned i = 9;
    EXPECT_FALSE(host.getCurrNumFrame(i));
    EXPECT_EQ(i, 9u);
}

// Look-alike pairs are different members.
TEST(PluginInterfaceAliases, LookAlikesStayApart)
{
    FakeHost host;
    // The two sets of centres hold different numbers, so if one getter forwarded to the other, the
    // comparison would fail. The start and frame times below follow the same idea with 10 and 20
    // seconds.
    host.fiberCenters = {0.25f, 0.5f};
    host.worldCenters = {100.f, 200.f};
    host.startTime = timeval {10, 0};
    host.frameTime = timeval {20, 0};
    EXPECT_EQ(host.getFiberCenters(), (std::vector<float> {0.25f, 0.5f}));
    EXPECT_EQ(host.getWorldFiberCenters(), (std::vector<float> {100.f, 200.f}));
    timeval t {};
    // The start time is passed by reference and the frame time by pointer; t is reused, so the
    // second check also shows that it was overwritten.
    host.getStartTime(t);
    EXPECT_EQ(t.tv_sec, 10);
    host.getFrameTime(&t);
    EXPECT_EQ(t.tv_sec, 20);
}

TEST(PluginInterfaceDefaults, NeutralAnswers)
{
    // The base class can be created directly, so a host has to override only what it supports.
    // Queries it leaves alone answer false, zero, empty or null.
    qv::PluginInterface host;
    float w = 1, h = 1;
    int frame = 0;
    unsigned n = 0;
    const void* data = nullptr;
    int width = 0;
    QString text;
    EXPECT_FALSE(host.getFieldOfView(w, h));
    EXPECT_FALSE(host.getCurrentFrame(frame));
    EXPECT_FALSE(host.getNbFrames(n));
    EXPECT_FALSE(host.getRawFrame(0, data, width));
    EXPECT_FALSE(host.getPlugAttribute(QStringLiteral("k"), text));
    EXPECT_FALSE(host.isImageLoaded());
    EXPECT_FALSE(host.expertPrivilegesEnabled());
    EXPECT_EQ(host.getImageWidth(), 0);
    EXPECT_EQ(host.getMaskLevel(), 0);
    EXPECT_TRUE(host.getRasterFiberIndexes().empty());
    EXPECT_TRUE(host.getRenderEngineList().empty());
    EXPECT_TRUE(host.grabViewerImage(qv::GRAB_ROOT).isNull());
    EXPECT_EQ(host.getContext(), qv::ENV_NONE);
    // This is an alias, so the empty string comes by way of the default movieFileName.
    EXPECT_EQ(host.getFileName(0), QString());
}

// These numbers must stay as they are. An enumerator inserted in the middle without a value of its
// own would shift those after it, and a check here would fail.
TEST(PluginInterfaceTypes, FixedValues)
{
    EXPECT_EQ(qv::PCB_REDRAW, 0);
    EXPECT_EQ(qv::PCB_BEFOREREDRAW, 11);
    EXPECT_EQ(qv::PCB_FINALIZEREDRAW, 12);
    EXPECT_EQ(qv::PCB_BEFORERENDERCHANGE, 15);
    EXPECT_EQ(qv::PCB_RENDERCHANGED, 16);
    EXPECT_EQ(qv::PCB_RENDERINITIALIZED, 17);
    EXPECT_EQ(qv::PCB_COMMENTSCHANGED, 27);
    EXPECT_EQ(RE_2D_MOSAIC, 6);
    EXPECT_EQ(qv::GRAB_SLAVE, 2);
    EXPECT_EQ(sizeof(RenderEngineType), 4u);
}

TEST(FakeHostRecords, CallbacksInOrder)
{
    FakeHost host;
    // Calls go through a base reference, as from code that knows only the interface, so the fake
    // records them only if its overrides are really virtual.
    qv::PluginInterface& base = host;
    base.executeCallbacks(qv::PCB_BEFOREREDRAW);
    // The form with mouse button and modifiers lands in the same list as the plain one, which
    // keeps their order comparable.
    base.executeCallbacks(qv::PCB_IMGMOUSEMOVE, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(host.callbacks, (std::vector<qv::PlugCallbackType> {qv::PCB_BEFOREREDRAW, qv::PCB_IMGMOUSEMOVE}));
    // Clears the callback list and the list of called members together, so a test can start
    // counting afresh on the same host.
    host.clearRecords();
    EXPECT_TRUE(host.callbacks.empty());
    EXPECT_TRUE(host.calls.empty());
}

} // namespace
