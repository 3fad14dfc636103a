/*
 * Tests what GLRenderEngineBase does by itself: working out a widget size, its starting state and
 * passing callbacks on to the host. StubRender answers the virtual methods with constants, apart
 * from the frame and widget sizes, which a test sets and the base class reads back through the
 * overrides. It has no widget, so no GL context is needed.
 */
#include <libglcanvas/glrenderenginebase.h>

#include <fakehost.h>

#include <gtest/gtest.h>

namespace {

using qv::GLRenderEngineBase;

// A render with a set frame and widget size and nothing else.
class StubRender : public GLRenderEngineBase
{
public:
    StubRender(bool isMaster)
        : GLRenderEngineBase(RenderEngineDescriptor {RE_2D_IMAGE, QStringLiteral("stub")}, isMaster)
    {}

    // Served by imagePixWidth(), imagePixHeight(), imageWidgetWidth() and imageWidgetHeight(). All
    // zero means neither a frame nor a widget size.
    int frameW = 0, frameH = 0, widgetW = 0, widgetH = 0;

    // These three open members of the base class to the tests.
    unsigned decimation() const { return _decimatorSkip; }
    const qv::CallbackExecutor& executor() const { return _callbackExecutor; }
    void fire(qv::PlugCallbackType t) { _callbackExecutor.execute(t); }

    QWidget* getRenderWidget() override { return nullptr; }
    void setCurrentGLContext() override {}
    // The host goes straight to the executor that fire() uses, so a stub without this call has no
    // host.
    void setPluginInterface(qv::PluginInterface* host) override { _callbackExecutor.setPluginInterface(host); }
    void viewImage(int, int, const void*) override {}
    void forceImageRatio(float) override {}
    void resetViewport() override {}
    void imageType(qv::GlivImageType) override {}
    qv::GlivImageType imageType() override { return qv::GLIV_2D_PAL16; }
    void palette(const qv::QvPalette&) override {}
    qv::QvPalette* palette() override { return nullptr; }
    void paintGL() override {}
    int imagePixWidth() override { return frameW; }
    int imagePixHeight() override { return frameH; }
    int imagePixMouseX() override { return 0; }
    int imagePixMouseY() override { return 0; }
    float imageWorldWidth() override { return 0; }
    float imageWorldHeight() override { return 0; }
    int imageWidgetWidth() override { return widgetW; }
    int imageWidgetHeight() override { return widgetH; }
    void resizeWidget(float, int, int) override {}
    float imageWorldMouseX() override { return 0; }
    float imageWorldMouseY() override { return 0; }
    int imageWidgetMouseX() override { return 0; }
    int imageWidgetMouseY() override { return 0; }
    float imagePixValue(unsigned, unsigned) override { return 0; }
    void coordWidgetToWorld(int, int, float&, float&) override {}
    void coordWorldToWidget(float, float, int&, int&) override {}
    void coordWorldToImage(float, float, float&, float&) const override {}
    void coordImageToWorld(float, float, float&, float&) const override {}
    unsigned char imagePixCharValue(unsigned, unsigned) override { return 0; }
    float worldPointValue(float, float) override { return 0; }
    unsigned char worldPointCharValue(float, float) override { return 0; }
    void setScale(float) override {}
    float getScale() override { return 1; }
    void setImageSmooth(bool) override {}
    void setAccuNbFrames(unsigned) override {}
    unsigned char* imageDataRGBA() override { return nullptr; }
    QImage grabFrameBuffer(qv::GrabViewerType) override { return QImage(); }
    QPixmap renderPixmap(qv::GrabViewerType) override { return QPixmap(); }
    void renderText(int, int, const QString&, const QFont&) override {}
    void renderText(float, float, float, const QString&, const QFont&) override {}
};

struct ResizeCase
{
    int frameW, frameH, widgetW, widgetH;
    // 0 fits the frame into the widget; another value multiplies the frame's size.
    float scale;
    // A minimum of 0 sets no limit.
    int minW, minH;
    int expectW, expectH;
};

TEST(GLRenderEngineBase, ResizedImageWidgetSize)
{
    // When fitting, a minimum enlarges both sides in proportion and may exceed the widget: 400 x
    // 200 in 300 x 300 fits as 300 x 150, and a minimum height of 200 makes it 400 x 200. With a
    // given scale, each side is raised alone: 100 x 50 at scale 2 is 200 x 100, and the minimum of
    // 150 changes the height only. Halves: 50.5 becomes 51 and 25.5 becomes 26.
    const ResizeCase cases[] = {
        {400, 200, 0, 0, 0.f, 0, 0, 0, 0},         // fit into an empty widget
        {0, 0, 320, 240, 0.f, 500, 500, 320, 240}, // no frame: the widget's size, minimums ignored
        {400, 200, 300, 300, 0.f, 0, 0, 300, 150}, // width limits
        {400, 200, 300, 300, 0.f, 0, 200, 400, 200},
        {200, 400, 300, 300, 0.f, 0, 0, 150, 300}, // height limits
        {400, 200, 300, 300, 0.f, 500, 0, 500, 250},
        {100, 50, 10, 10, 2.f, 150, 150, 200, 150}, // scale 2 with minimums
        {101, 51, 10, 10, 0.5f, 0, 0, 51, 26},      // halves round upwards
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " in " << c.widgetW << "x" << c.widgetH
                                        << " scale " << c.scale);
        StubRender r(true);
        r.frameW = c.frameW;
        r.frameH = c.frameH;
        r.widgetW = c.widgetW;
        r.widgetH = c.widgetH;
        // No case expects -1, so an output left unset shows as a failure.
        int w = -1, h = -1;
        r.getResizedImageWidgetSize(c.scale, c.minW, c.minH, w, h);
        EXPECT_EQ(w, c.expectW);
        EXPECT_EQ(h, c.expectH);
    }
}

TEST(GLRenderEngineBase, FreshRender)
{
    StubRender r(true);
    EXPECT_EQ(r.decimation(), 1u);
    EXPECT_EQ(r.executor().pluginInterface(), nullptr);
    EXPECT_EQ(r.getRenderDescriptor().description, QStringLiteral("stub"));
    r.decimator(4);
    EXPECT_EQ(r.decimation(), 4u);
    const void* data = nullptr;
    QVImagePixelType type = QV_UNKNOWN;
    // Arbitrary marks: the base class has no raw data, returns 0 bytes and leaves the outputs as
    // they were. A caller has to look at the returned size before using them.
    int w = 7, h = 8;
    EXPECT_EQ(r.imageRawData(data, type, w, h), 0u);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(type, QV_UNKNOWN);
}

TEST(CallbackExecutor, OnlyAMasterWithAHostFires)
{
    // Declared before the stubs that point to it, so it is destroyed after them.
    qv::test::FakeHost host;
    StubRender noHost(true);
    // Nothing to compare here: firing with a null host has to return without using it.
    noHost.fire(qv::PCB_REDRAW);

    // Having a host is not enough; a slave stays silent, so that a host shared with a master is
    // not called twice for one event.
    StubRender slave(false);
    slave.setPluginInterface(&host);
    slave.fire(qv::PCB_REDRAW);
    EXPECT_TRUE(host.callbacks.empty());

    StubRender master(true);
    master.setPluginInterface(&host);
    master.fire(qv::PCB_BEFOREREDRAW);
    master.fire(qv::PCB_REDRAW);
    // Both calls arrive once each and in the order fired.
    EXPECT_EQ(host.callbacks, (std::vector<qv::PlugCallbackType> {qv::PCB_BEFOREREDRAW, qv::PCB_REDRAW}));
}

} // namespace
