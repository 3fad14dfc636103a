/*
 * Builds the form's widgets and layouts on a widget supplied by the caller. setupUi() creates
 * everything, then calls retranslateUi() for the texts, sets the tab order and finally connects
 * slots by name. The members are plain pointers for the owner to wire up and read; Qt's parent and
 * layout ownership deletes the objects along with the widget.
 */
#ifndef UI_WPARAMOPACITYMAPBASE_H
#define UI_WPARAMOPACITYMAPBASE_H
// The opacity map window's form: the two plots above the function choice and the buttons.

#include "plotlutwindow.h"
#include "plotopacitymap.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

// The pointers are uninitialised until setupUi() has run, so no member may be used before it.
class Ui_WParamOpacityMapBase
{
public:
    QVBoxLayout* vboxLayout;
    qv::PlotLutWindow* plotWindow;
    qv::PlotOpacityMap* plotAlpha;
    // A fixed 20-pixel gap between the plots and the controls, which does not grow with the
    // window.
    QSpacerItem* spacerItem;
    QHBoxLayout* hboxLayout;
    // The group box that frames the radio buttons, and the id group that numbers them.
    QGroupBox* buttonGroupFunctionTypeBox;
    QButtonGroup* buttonGroupFunctionType;
    QGridLayout* gridLayout;
    QRadioButton* radioButtonLinear;
    QRadioButton* radioButtonGamma;
    QRadioButton* radioButtonSigmoid;
    QSpacerItem* spacerItem1;
    QPushButton* pushButtonBestGuess;
    QSpacerItem* spacerItem2;
    QPushButton* pushButtonReset;

    // Meant to run once per widget: w must not be null and must not have a layout yet, as the
    // QVBoxLayout below installs itself on it.
    void setupUi(QWidget* w)
    {
        // A name the caller has already given is kept.
        if (w->objectName().isEmpty())
            w->setObjectName(QStringLiteral("WParamOpacityMapBase"));
        w->resize(389, 405);
        QFont font12;
        font12.setPointSize(12);
        w->setFont(font12);
        w->setFocusPolicy(Qt::ClickFocus);
        // Set by name because w is only known as a QWidget: a QDialog has this property, on
        // another widget it just becomes a dynamic one.
        w->setProperty("sizeGripEnabled", QVariant(true));
        vboxLayout = new QVBoxLayout(w);
        vboxLayout->setSpacing(6);
        vboxLayout->setContentsMargins(11, 11, 11, 11);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));

        // Both plots expand vertically and so share the extra height, while the row of controls
        // keeps its own.
        QSizePolicy plotPolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        plotWindow = new qv::PlotLutWindow(w);
        plotWindow->setObjectName(QStringLiteral("plotWindow"));
        // The plot's own height-for-width flag is copied into the shared policy first, since
        // setSizePolicy() replaces the whole policy.
        plotPolicy.setHeightForWidth(plotWindow->sizePolicy().hasHeightForWidth());
        plotWindow->setSizePolicy(plotPolicy);
        plotWindow->setMinimumSize(QSize(200, 100));
        vboxLayout->addWidget(plotWindow);
        plotAlpha = new qv::PlotOpacityMap(w);
        plotAlpha->setObjectName(QStringLiteral("plotAlpha"));
        plotPolicy.setHeightForWidth(plotAlpha->sizePolicy().hasHeightForWidth());
        plotAlpha->setSizePolicy(plotPolicy);
        plotAlpha->setMinimumSize(QSize(200, 100));
        vboxLayout->addWidget(plotAlpha);
        spacerItem = new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed);
        vboxLayout->addItem(spacerItem);

        // Created without a parent; addLayout() further down hands it to vboxLayout.
        hboxLayout = new QHBoxLayout();
        hboxLayout->setSpacing(5);
        hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
        buttonGroupFunctionTypeBox = new QGroupBox(w);
        // The frame carries the object name without the Box suffix, and the QButtonGroup is given
        // none, so a lookup by this name finds the frame.
        buttonGroupFunctionTypeBox->setObjectName(QStringLiteral("buttonGroupFunctionType"));
        buttonGroupFunctionTypeBox->setFont(font12);
        auto* column = new QVBoxLayout(buttonGroupFunctionTypeBox);
        column->setSpacing(6);
        column->setContentsMargins(8, 8, 8, 8);
        gridLayout = new QGridLayout();
        gridLayout->setAlignment(Qt::AlignTop);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        radioButtonLinear = new QRadioButton(buttonGroupFunctionTypeBox);
        radioButtonLinear->setObjectName(QStringLiteral("radioButtonLinear"));
        radioButtonLinear->setFont(font12);
        // Linear starts checked, in line with PlotOpacityMap, which starts with the identity.
        radioButtonLinear->setChecked(true);
        gridLayout->addWidget(radioButtonLinear, 0, 0);
        radioButtonGamma = new QRadioButton(buttonGroupFunctionTypeBox);
        radioButtonGamma->setObjectName(QStringLiteral("radioButtonGamma"));
        radioButtonGamma->setFont(font12);
        radioButtonGamma->setChecked(false);
        gridLayout->addWidget(radioButtonGamma, 0, 1);
        radioButtonSigmoid = new QRadioButton(buttonGroupFunctionTypeBox);
        radioButtonSigmoid->setObjectName(QStringLiteral("radioButtonSigmoid"));
        radioButtonSigmoid->setFont(font12);
        gridLayout->addWidget(radioButtonSigmoid, 0, 2);
        column->addLayout(gridLayout);
        // Makes the three radio buttons exclusive and numbers them. The ids are explicit because
        // the group would otherwise assign negative ones; code that turns an id into a
        // PalTransfoType depends on these numbers.
        buttonGroupFunctionType = new QButtonGroup(w);
        buttonGroupFunctionType->addButton(radioButtonLinear, 0);
        buttonGroupFunctionType->addButton(radioButtonGamma, 1);
        buttonGroupFunctionType->addButton(radioButtonSigmoid, 2);
        hboxLayout->addWidget(buttonGroupFunctionTypeBox);
        // This spacer and spacerItem2 both expand, so spare width goes to either side of the Guess
        // button rather than into the controls.
        spacerItem1 = new QSpacerItem(17, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        hboxLayout->addItem(spacerItem1);
        pushButtonBestGuess = new QPushButton(w);
        pushButtonBestGuess->setObjectName(QStringLiteral("pushButtonBestGuess"));
        pushButtonBestGuess->setFont(font12);
        hboxLayout->addWidget(pushButtonBestGuess);
        spacerItem2 = new QSpacerItem(16, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        hboxLayout->addItem(spacerItem2);
        pushButtonReset = new QPushButton(w);
        pushButtonReset->setObjectName(QStringLiteral("pushButtonReset"));
        pushButtonReset->setFont(font12);
        hboxLayout->addWidget(pushButtonReset);
        vboxLayout->addLayout(hboxLayout);

        // Comes after all widgets exist, since it sets a text on each button and on the frame.
        retranslateUi(w);
        // Each call links one pair, so the chain has to be given in order: the end of one pair is
        // the start of the next.
        QWidget::setTabOrder(radioButtonLinear, radioButtonGamma);
        QWidget::setTabOrder(radioButtonGamma, radioButtonSigmoid);
        QWidget::setTabOrder(radioButtonSigmoid, pushButtonBestGuess);
        QWidget::setTabOrder(pushButtonBestGuess, pushButtonReset);
        // Looks for slots of w named on_, object name, signal, and matches them to its children.
        // It has to come last, when the children exist and carry their names.
        QMetaObject::connectSlotsByName(w);
    }

    // Sets texts only, so it can be called again after a language change without rebuilding the
    // form.
    void retranslateUi(QWidget* w)
    {
        // The context string and the source text together are the key into the translation files;
        // changing either one loses the existing translation.
        auto tr = [](const char* text) { return QCoreApplication::translate("WParamOpacityMapBase", text); };
        w->setWindowTitle(tr("Look Up Table (LUT)"));
        buttonGroupFunctionTypeBox->setTitle(tr("Function Type"));
        radioButtonLinear->setText(tr("Linear"));
        radioButtonGamma->setText(tr("Gamma"));
        radioButtonSigmoid->setText(tr("Sigmoid"));
        pushButtonBestGuess->setText(tr("Guess"));
        pushButtonReset->setText(tr("Reset"));
    }
};

namespace Ui {
// Adds nothing; it gives the form its usual name in the Ui namespace.
class WParamOpacityMapBase : public Ui_WParamOpacityMapBase
{};
} // namespace Ui

#endif
