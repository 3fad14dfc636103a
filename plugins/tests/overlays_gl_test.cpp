/*
 * Draws the bundle outline and the fibre dots in a real OpenGL viewer and compares grabbed pixels
 * with positions computed here. A test makes the viewer, fills the fake host with data, mounts a
 * plug-in with its GUI, activates it and grabs a frame. The grab paints the overlay, and the
 * plug-in may find its data missing at that moment; its warning then appears only when the event
 * loop next runs. The tests therefore look at the dialogs both before and after processEvents().
 */
#include "overlaygl.h"
#include "plugbundlebox.h"
#include "plugfibercenters.h"
#include "pluginguibundlebox.h"
#include "pluginguifibercenters.h"
#include "plugintestsupport.h"

#include <QCoreApplication>
#include <cmath>

namespace {
namespace overlaysgl {

// The viewer and host come from the base fixture, and the panel here is the parent handed to each
// GUI. Plug-ins and GUIs are locals of the test body, so they are gone before TearDown() detaches
// the host from the viewer.
class OverlaysGL : public qv::test::OverlayGLTest
{
protected:
    // P has to be named by the caller, while G is deduced from the argument. The plug-in gets a
    // plain pointer to the GUI, so the GUI must be declared before the returned pointer in the
    // test, which destroys it after the plug-in.
    template <class P, class G>
    std::unique_ptr<P> mount(G& gui)
    {
        auto p = std::make_unique<P>(&host);
        p->setGui(&gui);
        p->init();
        p->focusOn();
        return p;
    }
    void SetUp() override
    {
        OverlayGLTest::SetUp();
        // A skip in the base SetUp() only returns from that function, so it has to be asked for
        // here before a widget is built.
        if (!IsSkipped())
            panel.reset(new qv::WPluginPanel);
    }
    std::unique_ptr<qv::WPluginPanel> panel;
};

// The difference of the channels is tested, not the red level alone: a grey pixel of any
// brightness gives 0 and does not count. The limit is lower than in redPixels(), so a partly
// covered pixel still passes.
bool isRed(QRgb c) { return qRed(c) - qGreen(c) > 40; }

// Pixels of the grab mostly covered by the outline (smoothing leaves a faint fringe).
std::vector<QPoint> redPixels(const QImage& image)
{
    std::vector<QPoint> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) - qGreen(image.pixel(x, y)) > 100)
                out.emplace_back(x, y);
    return out;
}

// Smallest distance from the pixel's centre to the curve (raster coordinates, pixel
// centres at + 0.5).
double distanceTo(const std::vector<std::pair<double, double>>& curve, QPoint p)
{
    // An empty curve returns this start value, which fails any distance limit in use here. The
    // distance is taken to the sampled points, not to segments between them, so the curve must be
    // sampled densely.
    double best = 1e9;
    for (const auto& c : curve)
        best = std::min(best, std::hypot(p.x() + 0.5 - (c.first + 0.5), p.y() + 0.5 - (c.second + 0.5)));
    return best;
}

TEST_F(OverlaysGL, BundleOutlineFollowsTheEllipsePinnedToTheBorderAndTheScanMapping)
{
    const int n = 128;
    makeViewer(n, 16000);
    struct Case
    {
        // In "beyond the border" the box gives cx = 95 and rx = 85, so the ellipse runs from
        // column 10 to 180 while the image ends at 127. The part past it is expected on column
        // 127.
        const char* name;
        std::vector<unsigned> box;
        bool distorted;
    } cases[] = {
        {"inside", {20, 30, 100, 90}, false},
        {"beyond the border", {10, 20, 180, 110}, false},
        {"scan distortion", {20, 30, 100, 90}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.bundleBox = c.box;
        host.context = c.distorted ? qv::ENV_RAW : qv::ENV_NONE;
        // Distortions are on offer in all cases, so the context alone decides whether they are
        // applied: only ENV_RAW does.
        host.hasDistortions = true;
        host.theta0 = -1.0f;
        host.theta1 = 1.0f;
        qv::PluginGuiBundleBox gui;
        gui.createUserInterface(panel.get());
        auto p = mount<qv::PlugBundleBox>(gui);
        p->setColor(Qt::red);
        p->activate(true);
        ASSERT_TRUE(p->isActivated());
        EXPECT_EQ(p->getDisplayWithDistortions(), c.distorted);
        const std::vector<QPoint> outline = redPixels(grab());
        // Without this guard an empty grab would pass, as no pixel could then be too far from the
        // curve.
        ASSERT_GT(outline.size(), 100u);

        const double cx = 0.5 * (c.box[0] + c.box[2]), cy = 0.5 * (c.box[1] + c.box[3]);
        const double rx = 0.5 * std::fabs(double(c.box[2]) - c.box[0]);
        const double ry = 0.5 * std::fabs(double(c.box[3]) - c.box[1]);
        std::vector<std::pair<double, double>> curve;
        for (int i = 0; i < 2000; ++i) {
            const double t = 2 * M_PI * i / 2000;
            double x = cx + rx * std::cos(t);
            const double y = cy + ry * std::sin(t);
            // Columns on or beyond the borders are not mapped; they are left to the clamp below.
            // Inside, the column is taken as linear in the sine of the phase and turned back into
            // a phase by asin: for x = 20, 20 / 127 of the way from sin(-1) to sin(1) is about
            // -0.576, its asin about -0.614, which gives column 24.5.
            if (c.distorted && x > 0 && x < n - 1) {
                const double s0 = std::sin(-1.0), s1 = std::sin(1.0);
                x = (std::asin(s0 + x / (n - 1) * (s1 - s0)) + 1.0) / 2.0 * (n - 1);
            }
            curve.emplace_back(std::min(std::max(x, 0.0), double(n - 1)), std::min(std::max(y, 0.0), double(n - 1)));
        }
        int far = 0;
        for (QPoint q : outline)
            far += distanceTo(curve, q) > 2.05; // 2 px, float rounding of pixel centres
        EXPECT_EQ(far, 0);
        p->activate(false);
    }
}

TEST_F(OverlaysGL, BundleWarningsComeAfterThePaintPass)
{
    makeViewer(64, 16000);
    host.bundleBox = {10, 10, 50, 50};
    host.context = qv::ENV_RAW;
    // The raw context asks for distortions but the host refuses them, so the plug-in has to fall
    // back to the plain outline while painting and stay active.
    host.hasDistortions = false;
    qv::PluginGuiBundleBox gui;
    gui.createUserInterface(panel.get());
    auto p = mount<qv::PlugBundleBox>(gui);
    p->activate(true);
    qv::test::ScriptedDialogs dialogs;
    // Both answers are queued ahead, one for each warning expected in this test.
    dialogs.answerBox(QMessageBox::Ok);
    dialogs.answerBox(QMessageBox::Ok);
    grab();
    // The box must not open inside the paint pass; it is delivered by the processEvents() below.
    EXPECT_TRUE(dialogs.boxes().empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("No distortion info available"));
    EXPECT_FALSE(p->getDisplayWithDistortions());
    EXPECT_TRUE(p->isActivated());
    // The bundle data gone at a redraw: nothing drawn, off, the warning after the pass.
    host.bundleBox.clear();
    grab();
    // The count still stands at the first warning: the plug-in is already off, but its message is
    // pending.
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_FALSE(p->isActivated());
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[1].text, QStringLiteral("No fiber bundle data available."));
}

TEST_F(OverlaysGL, FibreCentresDotsAndCount)
{
    const int n = 128;
    makeViewer(n, 16000);
    // A hexagonal lattice of pitch 7 px; world centres at raster pixel centres.
    std::vector<QPoint> dots;
    // Odd rows are shifted by 3 px. The bounds keep each dot at least two pixels from the right
    // and bottom edges: for n = 128 there are 18 rows, the even ones with 18 dots and the odd ones
    // with 17, 315 in all.
    for (int row = 0; 7 * row + 6 < n; ++row)
        for (int col = 0; 7 * col + 6 + (row % 2) * 3 < n; ++col)
            dots.emplace_back(7 * col + 4 + (row % 2) * 3, 7 * row + 4);
    for (QPoint d : dots) {
        // Centres are stored as x, y pairs with y pointing up, so the row is flipped: the dot at
        // pixel (4, 4) becomes (4.5 / 128, 123.5 / 128).
        host.worldCenters.push_back((d.x() + 0.5f) / n);
        host.worldCenters.push_back((n - d.y() - 0.5f) / n);
    }
    qv::PluginGuiFiberCenters gui;
    gui.createUserInterface(panel.get());
    auto p = mount<qv::PlugFiberCenters>(gui);
    p->setColor(Qt::red);
    p->activate(true);
    ASSERT_TRUE(p->isActivated());
    const QImage image = grab();
    int missing = 0;
    for (QPoint d : dots)
        missing += !isRed(image.pixel(d));
    EXPECT_EQ(missing, 0);
    // Nothing red half-way between dots.
    EXPECT_FALSE(isRed(image.pixel(dots[0].x() + 3, dots[0].y() + 3)));
    EXPECT_EQ(host.osdLines.back(), QStringLiteral("Fibers: %1").arg(dots.size()));

    // A region without fibres: no dot, "Fibers: 0".
    auto* rect = new qv::RoiRectangle;
    // The region covers less than a pixel at the world origin. The nearest centres have x = 4.5 /
    // 128, about 0.035, so none falls inside.
    rect->addHandle(0.001f, 0.001f);
    rect->addHandle(0.002f, 0.002f);
    host.roiManager.add(rect);
    const QImage empty = grab();
    EXPECT_EQ(host.osdLines.back(), QStringLiteral("Fibers: 0"));
    EXPECT_FALSE(isRed(empty.pixel(dots[0])));
    // The region has to go first, as the last step is about a redraw without one.
    host.roiManager.clear();

    // The centres gone at a redraw without region: off, the warning after the pass.
    host.worldCenters.clear();
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Ok);
    grab();
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_FALSE(p->isActivated());
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("No fiber center data available."));
}

} // namespace overlaysgl
} // namespace
