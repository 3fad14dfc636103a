/*
 * Drives the render switch on a fake host and checks how its drop-down is filled, sized and
 * renamed, which choice it stores and when a stored one is applied. Toggle mounts plug-in and GUI
 * in the shared order; a test then changes the host's fields and calls the plug-in, and the
 * outcome has to follow the host's state at that call. TypedToggle serves what is read during
 * set-up, so its host is complete before the plug-in exists. Results are read from the drop-down,
 * the host's list of render switches and the saved plug-in data.
 */
#include "palettehost.h"
#include "pluginguirendertoggle.h"
#include "plugintestsupport.h"
#include "plugrendertoggle.h"

#include <QComboBox>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>

namespace {
namespace rendertoggletest {

using qv::test::PaletteHost;

// The host's engines have to be known before the plug-in is built.
struct RenderHost : PaletteHost
{
    RenderHost()
    {
        engines = {{RE_2D_IMAGE, QStringLiteral("Image")},
                   {RE_2D_THUMBNAIL, QStringLiteral("Thumbnails")},
                   {RE_2D_MOSAIC, QStringLiteral("Mosaic")},
                   {RE_IMAGE_HEIGHTFIELD, QStringLiteral("Height field")}};
        renderEngine = engines[0];
    }
};

using Toggle = qv::test::Mounted<qv::PlugRenderToggle, qv::PluginGuiRenderToggle, RenderHost>;

QStringList entries(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the signal is
// sent by hand. A failed assertion leaves only this function, not the calling test.
void choose(Toggle& m, const QString& text)
{
    const int i = m.gui->comboBox()->findText(text);
    ASSERT_GE(i, 0);
    emit m.gui->comboBox()->activated(i);
}

QString storedName()
{
    qv::PlugDataStorage store(QStringLiteral("rendertoggle"));
    QString name;
    store.attributeChunk().get(QStringLiteral("renderName"), name);
    return name;
}

TEST(RenderToggle, MosaicIsFilteredAfterALoadWithoutMosaicingOrExpertRights)
{
    struct Case
    {
        bool mosaicing, expert, listed;
    };
    // Either flag alone is enough to list the mosaic: {false, true, true} has expert rights
    // without mosaicing. The flags are set after mounting, so it is loadMovie() that has to filter
    // the entries.
    for (const Case& c : {Case {false, false, false}, Case {true, false, true}, Case {false, true, true}}) {
        Toggle m;
        EXPECT_TRUE(m.plugin->getRenderNameList().contains(QStringLiteral("Mosaic")));
        m.host.mosaicing = c.mosaicing;
        m.host.expert = c.expert;
        m.plugin->loadMovie();
        EXPECT_EQ(entries(m.gui->comboBox()).contains(QStringLiteral("Mosaic")), c.listed);
        EXPECT_EQ(m.gui->comboBox()->currentText(), QStringLiteral("Image"));
    }
}

// A render switch set up on a host of the given application type (and what `more` sets),
// which the plug-in reads as it is set up.
struct TypedToggle
{
    explicit TypedToggle(const char* type, const std::function<void(RenderHost&)>& more = nullptr)
        : ready(prepare(type, more))
    {
        // Focus comes before init() here, the reverse of Mounted.
        gui.createUserInterface(&panel);
        plugin.setGui(&gui);
        plugin.focusOn();
        plugin.init();
    }
    bool prepare(const char* type, const std::function<void(RenderHost&)>& more)
    {
        host.hasApplicationType = true;
        host.applicationType = QString::fromLatin1(type);
        if (more)
            more(host);
        qv::test::ensureGuiApplication();
        return true;
    }
    RenderHost host;
    // Members are initialised in the order of declaration, so prepare() runs when host exists but
    // before panel. Moved below panel, it would create the application object too late for the
    // first widget.
    const bool ready;
    qv::WPluginPanel panel;
    qv::PluginGuiRenderToggle gui;
    // Declared last and so destroyed first, while the GUI and the host it points to still exist.
    qv::PlugRenderToggle plugin {&host};
};

TEST(RenderToggle, WidthIsFixedOnceByApplicationType)
{
    for (const char* type : {"sovalum", "other"}) {
        TypedToggle t(type);
        // qstrcmp() gives 0 for equal strings, so "sovalum" takes the 180 and "other" the 100.
        const int width = qstrcmp(type, "sovalum") ? 100 : 180;
        EXPECT_EQ(t.gui.comboBox()->minimumWidth(), width) << type;
        // For "other" this is a real change: the box has to keep 100 although the type now asks
        // for 180.
        t.host.applicationType = QStringLiteral("sovalum");
        t.gui.updateGuiState();
        EXPECT_EQ(t.gui.comboBox()->minimumWidth(), width) << type;
    }
}

// The viewer's render names, in the box's 12-point font, each whole in the box the panel
// shows, whatever the least width the application type gives.
TEST(RenderToggle, EveryRenderNameShowsWhole)
{
    for (const char* type : {"scopedesk", "sovalum"}) {
        SCOPED_TRACE(type);
        TypedToggle t(type, [](RenderHost& viewer) {
            viewer.engines = {{RE_2D_IMAGE, QStringLiteral("Image only")},
                              {RE_2D_THUMBNAIL, QStringLiteral("Image and thumbnails")},
                              {RE_2D_MOSAIC, QStringLiteral("Live mosaicing")},
                              {RE_IMAGE_HEIGHTFIELD, QStringLiteral("Image heightfield")}};
            viewer.renderEngine = viewer.engines[0];
            // Without this the mosaic entry would be filtered out on loading and the count of four
            // would fail.
            viewer.mosaicing = true;
        });
        t.plugin.loadMovie();
        t.panel.show();
        QComboBox* box = t.gui.comboBox();
        ASSERT_EQ(box->count(), 4);
        for (int i = 0; i < box->count(); ++i) {
            box->setCurrentIndex(i);
            // Lets pending layout and resize events run before the width is measured.
            QCoreApplication::processEvents();
            EXPECT_LE(box->fontMetrics().horizontalAdvance(box->currentText()), qv::test::comboTextWidth(*box))
                << box->currentText().toStdString();
        }
    }
}

TEST(RenderToggle, RenderNameIsStoredOnlyInAcquisitionWithMosaicing)
{
    struct Case
    {
        const char* environment;
        bool mosaicing;
        const char* stored;
    };
    const Case cases[] = {{"acquisition", true, "Thumbnails"}, {"acquisition", false, ""}, {"", true, ""}};
    for (const Case& c : cases) {
        qv::test::WritableFolders folders;
        {
            // The inner block destroys the plug-in before the name is read back, so saving may
            // happen as late as its destructor.
            Toggle m;
            m.host.environment = QString::fromLatin1(c.environment);
            m.host.mosaicing = c.mosaicing;
            m.plugin->loadMovie();
            choose(m, QStringLiteral("Thumbnails"));
            EXPECT_EQ(m.host.renderSwitches.back(), RE_2D_THUMBNAIL);
            EXPECT_EQ(m.host.refreshes, 1);
        }
        EXPECT_EQ(storedName(), QString::fromLatin1(c.stored)) << c.environment << c.mosaicing;
    }
}

TEST(RenderToggle, RememberedRenderIsAppliedInAcquisition)
{
    {
        qv::PlugDataStorage store(QStringLiteral("rendertoggle"));
        store.attributeChunk().set(QStringLiteral("renderName"), QStringLiteral("Height field"));
        ASSERT_TRUE(store.save());
    }
    Toggle m;
    // Outside acquisition the stored name must cause no switch at all; the same call after the
    // environment changes must cause exactly one.
    m.plugin->renderInitialized();
    EXPECT_TRUE(m.host.renderSwitches.empty());
    m.host.environment = QStringLiteral("acquisition");
    m.plugin->renderInitialized();
    ASSERT_EQ(m.host.renderSwitches.size(), 1u);
    EXPECT_EQ(m.host.renderSwitches.back(), RE_IMAGE_HEIGHTFIELD);
    EXPECT_EQ(m.gui->comboBox()->currentText(), QStringLiteral("Height field"));

    // A new probe without mosaicing falls back to the thumbnails.
    m.host.mosaicing = false;
    m.plugin->newQuillon();
    EXPECT_EQ(m.host.renderSwitches.back(), RE_2D_THUMBNAIL);
    m.host.mosaicing = true;
    // The stored name comes back once mosaicing does, so the fallback must not have overwritten
    // it.
    m.plugin->newQuillon();
    EXPECT_EQ(m.host.renderSwitches.back(), RE_IMAGE_HEIGHTFIELD);
}

TEST(RenderToggle, UnlistedCurrentRenderRenamesTheSelectedEntryAndDisabledShowsDefault)
{
    Toggle m;
    // This engine is not in the host's list, so no entry carries its name and the selected one has
    // to take it.
    m.host.renderEngine = {RE_2D_LINE, QStringLiteral("Lines")};
    m.gui->updateGuiState();
    EXPECT_EQ(m.gui->comboBox()->currentText(), QStringLiteral("Lines"));
    m.gui->enable(false);
    EXPECT_EQ(entries(m.gui->comboBox()), QStringList {QStringLiteral("default")});
    // The placeholder entry stands for no engine, so choosing it must not reach the host.
    emit m.gui->comboBox()->activated(0);
    EXPECT_TRUE(m.host.renderSwitches.empty());
}

} // namespace rendertoggletest
} // namespace
