// The two forms of the ROI statistics windows.
#include "plot.h"
#include "uiforms.h"

#include <scripteddialogs.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace uiformstest {

// Returns the entries in their order, so a comparison also finds doubled or misplaced ones.
QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

TEST(RegionStatsForms, StatsFormStatesAndRetranslation)
{
    qv::test::ensureGuiApplication();
    QWidget window;
    // Named before setupUi, which must keep a name that is already set. A window without one gets
    // the name of the form, as the plot form shows below.
    window.setObjectName(QStringLiteral("mine"));
    Ui_WRegionStatsBase form;
    form.setupUi(&window);
    EXPECT_EQ(window.objectName(), QStringLiteral("mine"));
    // setupUi has already filled in the texts. Doing it a second time must replace the entries of
    // the boxes and not append them again.
    form.retranslateUi(&window);
    EXPECT_EQ(items(form.actionsCBox), QStringList({"Add", "Remove"}));
    EXPECT_EQ(items(form.statsCBox), QStringList({"All stats"}));
    // The casts give the list one common type, as the boxes and the button differ.
    for (QWidget* off : {static_cast<QWidget*>(form.actionsCBox), static_cast<QWidget*>(form.statsCBox),
                         static_cast<QWidget*>(form.statOperatorBut)})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    for (QPushButton* on : {form.selectAllBut, form.exportBut, form.importBut, form.graphBut})
        EXPECT_TRUE(on->isEnabled()) << on->objectName().toStdString();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ROI Statistics Manager"));
}

TEST(RegionStatsForms, PlotFormKeepsItsFixedSizes)
{
    qv::test::ensureGuiApplication();
    QWidget window;
    Ui_WPlotRegionStatBase form;
    form.setupUi(&window);
    EXPECT_EQ(window.objectName(), QStringLiteral("WPlotRegionStatBase"));
    EXPECT_FALSE(form._showMarkers->isEnabled());
    EXPECT_FALSE(form._relTime->isChecked());
    EXPECT_FALSE(form._frames->isChecked());
    // One small and one large window: the group and the spin boxes must keep their sizes in both.
    // Showing the window and running the event loop lets the layout settle before the sizes are
    // read.
    for (const QSize size : {QSize(600, 400), QSize(1600, 1000)}) {
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.groupBox3->size(), QSize(225, 130));
        for (QSpinBox* box : {form._left, form._right, form._leftY, form._rightY})
            EXPECT_EQ(box->size(), QSize(60, 25));
    }
    EXPECT_EQ(form._plot->objectName(), QStringLiteral("_plot"));
}

} // namespace uiformstest
