// The palette plug-ins in the player: what the viewer shows after their changes.
#include "playerplugintest.h"

#include <libbasics/paltransfo.h>
#include <libglcanvas/wgradient.h>
#include <libsettings/configmgr.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QtTest/QTest>

#include <functional>

#include <fibrebundleframes.h>
#include <pastdoubleclick.h>
#include <qstringprint.h>

#include <curvedata.h>
#include <plotopacitymap.h>
#include <wopacitymap.h>

namespace lutgl {

class LutGl : public qv::test::PlayerPluginTest
{
protected:
    static constexpr int W = 160, H = 120;
    // The shipped palettes and icons.
    qv::test::SourceResources resources;
    static qv::QvPalette grey(int lo, int hi)
    {
        qv::QvPalette p;
        p.initDefault();
        p._cropMinInt = lo;
        p._cropMaxInt = hi;
        return p;
    }
    // A 16-bit ramp along x: pixel (x, y) holds 25 x, from 0 to 3975.
    std::unique_ptr<qv::MoviePlayer> openRamp(const qv::QvPalette& palette)
    {
        qv::test::TestMovie m(W, H);
        m.pixType(QV_SHORT).palette(palette).frameSeconds({0.0});
        std::vector<std::int16_t> v(std::size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                v[std::size_t(y) * W + x] = std::int16_t(25 * x);
        m.frame(v);
        return openMovie(m.write(dir.filePath(QStringLiteral("ramp.zrv"))));
    }
    static qv::WOpacityMap* opacityWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            // The class lives in the plug-in module: found by its form's name.
            if (w->objectName() == QLatin1String("WParamOpacityMapBase"))
                return static_cast<qv::WOpacityMap*>(w);
        return nullptr;
    }
};

TEST_F(LutGl, GammaTwoGrabsAsTheSquareOfThePosition)
{
    auto p = openRamp(grey(0, 3975));
    ASSERT_TRUE(p);
    ASSERT_NE(button("opacitymap"), nullptr);
    button("opacitymap")->click();
    qv::WOpacityMap* w = opacityWindow();
    ASSERT_NE(w, nullptr);
    w->plotAlpha->_dataGamma->setGamma(2.0);
    w->radioButtonGamma->click();
    ASSERT_TRUE(p->host().currentPalette()._transfo);
    ASSERT_EQ(p->host().currentPalette()._transfo->type(), qv::PTGAMMA);
    waitExposed(p.get());
    ASSERT_EQ(renderWidget(*p)->size(), QSize(W, H));
    const QImage grab = p->host().grabViewerImage(qv::GRAB_ROOT);
    for (int x = 0; x < W; ++x) {
        const double t = double(25 * x) / 3975.0;
        const int expected = int(std::floor(255.0 * t * t + 0.5));
        EXPECT_NEAR(qGreen(grab.pixel(x, H / 2)), expected, 1) << x;
    }
    // The button waits for the window to close; switching off makes the palette linear.
    EXPECT_FALSE(button("opacitymap")->isEnabled());
    w->close();
    button("opacitymap")->click();
    EXPECT_FALSE(p->host().currentPalette()._transfo);
}

TEST_F(LutGl, TheSevenToolsAreInThePanel)
{
    auto p = openRamp(grey(0, 3975));
    ASSERT_TRUE(p);
    for (const char* name : {"opacitymap", "autocontrast", "colourclip", "colourlink"})
        EXPECT_NE(button(name), nullptr) << name;
    QWidget* panel = qv::PluginManager::instance().panel();
    auto* chooser = panel->findChild<QComboBox*>(QStringLiteral("swapcolours"));
    ASSERT_NE(chooser, nullptr);
    EXPECT_GE(chooser->findText(QStringLiteral("Grey")), 1);
    // The render switch comes from the render group.
    auto* renders = panel->findChild<QComboBox*>(QStringLiteral("rendertoggle"));
    ASSERT_NE(renders, nullptr);
    EXPECT_GE(renders->count(), 1);
    EXPECT_NE(panel->findChild<qv::WGradient*>(), nullptr);

    // Choosing a palette recolours the ramp, keeping the window.
    const int hot = chooser->findText(QStringLiteral("Hot"));
    ASSERT_GE(hot, 0);
    chooser->setCurrentIndex(hot);
    emit chooser->textActivated(QStringLiteral("Hot"));
    EXPECT_EQ(p->host().currentPalette()._name, QStringLiteral("Hot"));
    EXPECT_EQ(p->host().currentPalette()._cropMaxInt, 3975);
    waitExposed(p.get());
    const QImage grab = p->host().grabViewerImage(qv::GRAB_ROOT);
    const QRgb mid = grab.pixel(W * 6 / 10, H / 2);
    EXPECT_GT(qRed(mid), qBlue(mid));
}

TEST_F(LutGl, BarEditKeepsThePlayerWindow)
{
    auto p = openRamp(grey(100, 900));
    ASSERT_TRUE(p);
    auto* bar =
        qv::PluginManager::instance().panel()->findChild<qv::WGradient*>(QString(), Qt::FindChildrenRecursively);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->palette()._cropMinInt, 100);
    qv::QvPalette edited = grey(0, 4095);
    edited._nodes.front()._val = 0.25f;
    edited._nodes.back()._val = 0.75f;
    emit bar->changed(edited);
    const qv::QvPalette& now = p->host().currentPalette();
    EXPECT_EQ(now._cropMinInt, 100);
    EXPECT_EQ(now._cropMaxInt, 900);
    EXPECT_FLOAT_EQ(now._nodes.front()._val, 0.25f);
    EXPECT_FLOAT_EQ(now._nodes.back()._val, 0.75f);
    waitExposed(p.get());
    const QImage grab = p->host().grabViewerImage(qv::GRAB_ROOT);
    // Level 25 x: black up to 300, white from 700.
    EXPECT_EQ(qGreen(grab.pixel(10, H / 2)), 0);
    EXPECT_EQ(qGreen(grab.pixel(30, H / 2)), 255);
    EXPECT_NEAR(qGreen(grab.pixel(20, H / 2)), 128, 2);
}

// A 16-bit movie of a fibre bundle under a moving texture, with its fibre centres: pitch
// 5 px, dark gaps between the cores, fibres cut by the frame edge, noise.
QString writeBundleMovie(const QString& path, const qv::QvPalette& palette, int frames)
{
    qv::test::FibreBundleSpec spec;
    spec.width = 96;
    spec.height = 80;
    spec.pitch = 5.0;
    spec.fibreCount = 330;
    const std::vector<qv::test::SyntheticFibre> fibres = qv::test::makeFibreLayout(spec);
    qv::test::TestMovie m(int(spec.width), int(spec.height));
    m.pixType(QV_SHORT).palette(palette).fibres(qv::test::fibreCentres(fibres));
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int k = 0; k < frames; ++k) {
        std::vector<std::int16_t> v(std::size_t(spec.width) * spec.height);
        for (unsigned y = 0; y < spec.height; ++y)
            for (unsigned x = 0; x < spec.width; ++x) {
                double level = 10.0;
                for (const auto& f : fibres) {
                    const double dx = x - f.x, dy = y - f.y, d2 = dx * dx + dy * dy;
                    if (d2 < 9.0) {
                        const double texture = 1.0 + 0.5 * std::sin((f.x - 3.0 * k) / 9.0) * std::cos(f.y / 11.0);
                        level += f.background + f.gain * 800.0 * texture * std::exp(-d2 / (2.0 * 1.1 * 1.1));
                    }
                }
                v[std::size_t(y) * spec.width + x] = std::int16_t(std::max(0.0, std::min(4000.0, level + noise(rng))));
            }
        m.frame(v);
    }
    return m.write(path);
}

// The program's shipped application and render-switch settings, taken back at the end.
struct ShippedRenderSettings
{
    qv::ConfigMgr* config = qv::SimpleSingleton<qv::ConfigMgr>::instance();
    ShippedRenderSettings()
    {
        const QString etc = qv::test::SourceResources::path() + QStringLiteral("/etc/config");
        config->load(QStringLiteral("config_application"), etc + QStringLiteral("/qvconfigapplication-scopedesk.xml"));
        config->load(QStringLiteral("rendertoggle"), etc + QStringLiteral("/plugins/rendertoggle/rendertoggle.xml"));
    }
    ~ShippedRenderSettings()
    {
        config->renderToggle.reset(QStringLiteral("mosaic_enabled"));
        config->configApplication.reset(QStringLiteral("app_type"));
    }
};

// The program's shipped configuration offers the live mosaic, and choosing it shows the
// frames beside the mosaic.
TEST_F(LutGl, TheShippedRenderSwitchOffersTheLiveMosaic)
{
    const ShippedRenderSettings shipped;

    auto p = openMovie(writeBundleMovie(dir.filePath(QStringLiteral("bundle.zrv")), grey(0, 2000), 4));
    ASSERT_TRUE(p);
    ASSERT_FALSE(p->host().getWorldFiberCenters().empty());
    auto* renders = qv::PluginManager::instance().panel()->findChild<QComboBox*>(QStringLiteral("rendertoggle"));
    ASSERT_NE(renders, nullptr);
    QStringList offered;
    for (int i = 0; i < renders->count(); ++i)
        offered << renders->itemText(i);
    EXPECT_EQ(offered, (QStringList {"Image only", "Image and thumbnails", "Live mosaicing"}));

    const int mosaic = renders->findText(QStringLiteral("Live mosaicing"));
    ASSERT_GE(mosaic, 0);
    renders->setCurrentIndex(mosaic);
    emit renders->activated(mosaic);
    EXPECT_EQ(p->viewer().getCurrentRenderType().type, RE_2D_MOSAIC);
    for (unsigned k = 1; k < 4; ++k)
        p->showFrame(k);
    waitExposed(p.get());
    const QImage grab = p->host().grabViewerImage(qv::GRAB_ROOT);
    EXPECT_FALSE(grab.isNull());
}

// The drop-downs of the panel as a person uses them: a click opens the list, which shows
// its entries; a click on an entry chooses it.
TEST_F(LutGl, DropDownsOfThePanelShowTheirEntriesAndTakeAClick)
{
    const ShippedRenderSettings shipped;
    auto p = openMovie(writeBundleMovie(dir.filePath(QStringLiteral("bundle.zrv")), grey(0, 2000), 4));
    ASSERT_TRUE(p);

    struct Case
    {
        const char* box;
        const char* choice;
        std::function<bool()> chosen;
    } cases[] = {
        {"rendertoggle", "Live mosaicing", [&] { return p->viewer().getCurrentRenderType().type == RE_2D_MOSAIC; }},
        {"swapcolours", "Hot", [&] { return p->host().currentPalette()._name == QLatin1String("Hot"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        auto* box = qv::PluginManager::instance().panel()->findChild<QComboBox*>(QString::fromLatin1(c.box));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        EXPECT_NE(box->currentText(), QString::fromLatin1(c.choice));
        const int choice = box->findText(QString::fromLatin1(c.choice));
        ASSERT_GE(choice, 0);

        QTest::mouseClick(box, Qt::LeftButton);
        // A person's second click comes later than a double click would.
        qv::test::PastDoubleClick second;
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 60000));
        const QImage grab = list->viewport()->grab().toImage();
        const QRgb background = list->palette().color(QPalette::Base).rgb();
        for (int row = 0; row < box->count(); ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0)).intersected(list->viewport()->rect());
            ASSERT_FALSE(rect.isEmpty()) << box->itemText(row).toStdString();
            int ink = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    ink += (grab.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
            EXPECT_GT(ink, 20) << "entry not drawn: " << box->itemText(row).toStdString();
        }
        ASSERT_TRUE(second.wait());
        const QRect entry = list->visualRect(list->model()->index(choice, 0)).intersected(list->viewport()->rect());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 60000));
        EXPECT_EQ(box->currentText(), QString::fromLatin1(c.choice));
        EXPECT_TRUE(c.chosen());
    }
}

// The panel serves the player with the focus. A window manager's close destroys the native
// windows of the closed player, and with them those of the panel it held (the bar is a GL
// window); the bar must still show in the player that gets the focus next.
TEST_F(LutGl, TheBarIsDrawnInTheRemainingPlayerAfterThePlayerHoldingThePanelIsClosed)
{
    auto stay = openRamp(grey(0, 3975));
    ASSERT_TRUE(stay);
    QPointer<qv::MoviePlayer> closed =
        qv::MoviePlayer::open(writeBundleMovie(dir.filePath(QStringLiteral("bundle.zrv")), grey(0, 2000), 2), nullptr);
    ASSERT_TRUE(closed);
    showExposed(closed.data());
    focus(*closed);
    auto* bar = qv::PluginManager::instance().panel()->findChild<qv::WGradient*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->window(), closed.data());

    closed->windowHandle()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closed; }, 10000)) << "a closed player deletes itself";
    focus(*stay);
    waitExposed(stay.get());

    ASSERT_EQ(bar->window(), stay.get());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->visibleRegion().boundingRect(), bar->rect()) << "the bar is laid out whole";
    // On screen: black on the left, the grey ramp from black (bottom) to white (top).
    const auto drawn = [&] {
        const QRect at(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        const QImage shown =
            QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
        if (shown.size() != bar->size())
            return false;
        const int x = shown.width() * 55 / 100;
        return qGreen(shown.pixel(x, 2)) > 200 && qGreen(shown.pixel(x, shown.height() - 3)) < 60 &&
               qGreen(shown.pixel(2, shown.height() / 2)) < 20;
    };
    EXPECT_TRUE(QTest::qWaitFor(drawn, 10000));
}

} // namespace lutgl
