/*
 * Lays out the histogram options dialog: a parameters group with the bounds, bin count and scale
 * check box, a statistics group below it, and a row of buttons at the bottom. setupUi creates the
 * widgets, places them, chains the tab order and has retranslateUi set the visible texts. Nothing
 * here gives the spin boxes a range or reacts to a button; RangeDialogImpl does that after
 * setupUi.
 */
#ifndef QV_UI_RANGEDIALOG_H
#define QV_UI_RANGEDIALOG_H

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>

// The histogram options dialog's form.
class Ui_RangeDialog
{
public:
    // The pointers stay null until setupUi; the widgets then belong to the dialog through Qt's
    // parent chain, so this class deletes nothing.
    QGridLayout* gridLayout = nullptr;
    QGroupBox* groupBox2 = nullptr;
    QHBoxLayout* hboxLayout1 = nullptr;
    QGridLayout* gridLayout2 = nullptr;
    QLabel* textLabel1 = nullptr;
    QSpinBox* spinLower = nullptr;
    QLabel* textLabel2 = nullptr;
    QSpinBox* spinUpper = nullptr;
    QLabel* textLabel2_2 = nullptr;
    QSpinBox* spinBins = nullptr;
    // Despite the name, this is the box captioned "Optimized histogram"; RangeDialogImpl shows the
    // bounds less the black level while it is checked.
    QCheckBox* checkBoxRaw = nullptr;
    QGroupBox* groupBox1 = nullptr;
    QGridLayout* gridLayout1 = nullptr;
    QCheckBox* checkBoxMean = nullptr;
    QCheckBox* checkBoxMin = nullptr;
    QCheckBox* checkBoxStd = nullptr;
    QCheckBox* checkBoxMax = nullptr;
    QCheckBox* checkBoxMedian = nullptr;
    QCheckBox* checkBoxQuartile = nullptr;
    QCheckBox* checkBoxCount = nullptr;
    QCheckBox* checkBoxWindowed = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QPushButton* pushButtonOk = nullptr;
    QPushButton* pushButtonCancel = nullptr;

    // Meant for one call per dialog, before any other use of the members: each call creates a full
    // new set of widgets.
    void setupUi(QDialog* d)
    {
        if (d->objectName().isEmpty())
            d->setObjectName(QStringLiteral("RangeDialog"));
        d->resize(408, 350);
        QFont font;
        font.setPointSize(12);
        d->setFont(font);
        const QFont appFont = QApplication::font();

        gridLayout = new QGridLayout(d);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setContentsMargins(12, 12, 12, 12);

        groupBox2 = new QGroupBox(d);
        groupBox2->setObjectName(QStringLiteral("groupBox2"));
        groupBox2->setFont(font);
        hboxLayout1 = new QHBoxLayout(groupBox2);
        hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
        hboxLayout1->setSpacing(6);
        hboxLayout1->setContentsMargins(11, 11, 11, 11);
        gridLayout2 = new QGridLayout();
        gridLayout2->setObjectName(QStringLiteral("gridLayout2"));
        gridLayout2->setSpacing(6);
        auto label = [&](QWidget* parent, const char* name) {
            auto* l = new QLabel(parent);
            l->setObjectName(QString::fromLatin1(name));
            l->setFont(font);
            return l;
        };
        // A new QSpinBox has the range 0 to 99 and clamps what it is given, so the owner has to
        // set the range before the value: 600 set too early would become 99.
        auto spin = [&](QWidget* parent, const char* name) {
            auto* s = new QSpinBox(parent);
            s->setObjectName(QString::fromLatin1(name));
            return s;
        };
        textLabel1 = label(groupBox2, "textLabel1");
        spinLower = spin(groupBox2, "spinLower");
        spinLower->setMinimumWidth(80);
        textLabel2 = label(groupBox2, "textLabel2");
        spinUpper = spin(groupBox2, "spinUpper");
        textLabel2_2 = label(groupBox2, "textLabel2_2");
        spinBins = spin(groupBox2, "spinBins");
        gridLayout2->addWidget(textLabel1, 0, 0);
        gridLayout2->addWidget(spinLower, 0, 1);
        gridLayout2->addWidget(textLabel2, 1, 0);
        gridLayout2->addWidget(spinUpper, 1, 1);
        gridLayout2->addWidget(textLabel2_2, 2, 0);
        gridLayout2->addWidget(spinBins, 2, 1);
        hboxLayout1->addLayout(gridLayout2);
        // Takes up spare width, which keeps the fields at the left and the check box at the right.
        hboxLayout1->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        checkBoxRaw = new QCheckBox(groupBox2);
        checkBoxRaw->setObjectName(QStringLiteral("checkBoxRaw"));
        QFont f11;
        f11.setPointSize(11);
        checkBoxRaw->setFont(f11);
        hboxLayout1->addWidget(checkBoxRaw);
        gridLayout->addWidget(groupBox2, 0, 0);

        groupBox1 = new QGroupBox(d);
        groupBox1->setObjectName(QStringLiteral("groupBox1"));
        groupBox1->setFont(font);
        gridLayout1 = new QGridLayout(groupBox1);
        gridLayout1->setObjectName(QStringLiteral("gridLayout1"));
        gridLayout1->setSpacing(6);
        gridLayout1->setContentsMargins(11, 11, 11, 11);
        // Row and column fix the place on screen only; the keyboard order is set apart, by the
        // setTabOrder chain below.
        auto check = [&](const char* name, int row, int col) {
            auto* c = new QCheckBox(groupBox1);
            c->setObjectName(QString::fromLatin1(name));
            c->setFont(appFont);
            gridLayout1->addWidget(c, row, col);
            return c;
        };
        checkBoxMean = check("checkBoxMean", 0, 0);
        checkBoxMin = check("checkBoxMin", 0, 1);
        checkBoxStd = check("checkBoxStd", 1, 0);
        checkBoxMax = check("checkBoxMax", 1, 1);
        checkBoxMedian = check("checkBoxMedian", 2, 0);
        checkBoxQuartile = check("checkBoxQuartile", 2, 1);
        checkBoxCount = check("checkBoxCount", 3, 0);
        checkBoxWindowed = check("checkBoxWindowed", 3, 1);
        gridLayout->addWidget(groupBox1, 1, 0);

        hboxLayout = new QHBoxLayout();
        hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
        hboxLayout->setSpacing(6);
        // A new item for each call, because the layout takes ownership and deletes it. Three equal
        // expanding spacers share the spare width, so the two buttons stay evenly spread.
        auto spacer = [] { return new QSpacerItem(86, 20, QSizePolicy::Expanding, QSizePolicy::Minimum); };
        pushButtonOk = new QPushButton(d);
        pushButtonOk->setObjectName(QStringLiteral("pushButtonOk"));
        pushButtonOk->setFont(font);
        // Push buttons in a QDialog are auto-default unless told otherwise; with that off here and
        // on Cancel, Enter in a spin box presses neither button.
        pushButtonOk->setAutoDefault(false);
        pushButtonOk->setDefault(false);
        pushButtonCancel = new QPushButton(d);
        pushButtonCancel->setObjectName(QStringLiteral("pushButtonCancel"));
        pushButtonCancel->setFont(font);
        pushButtonCancel->setAutoDefault(false);
        hboxLayout->addItem(spacer());
        hboxLayout->addWidget(pushButtonOk);
        hboxLayout->addItem(spacer());
        hboxLayout->addWidget(pushButtonCancel);
        hboxLayout->addItem(spacer());
        gridLayout->addLayout(hboxLayout, 2, 0);

        // Each link starts at the widget where the previous one ended, so a new widget has to
        // split a link in two. In the statistics group the order runs down the left column, Mean
        // to Count, and then down the right, Minimum to the windowed option.
        QWidget::setTabOrder(groupBox2, spinLower);
        QWidget::setTabOrder(spinLower, spinUpper);
        QWidget::setTabOrder(spinUpper, spinBins);
        QWidget::setTabOrder(spinBins, checkBoxRaw);
        QWidget::setTabOrder(checkBoxRaw, groupBox1);
        QWidget::setTabOrder(groupBox1, checkBoxMean);
        QWidget::setTabOrder(checkBoxMean, checkBoxStd);
        QWidget::setTabOrder(checkBoxStd, checkBoxMedian);
        QWidget::setTabOrder(checkBoxMedian, checkBoxCount);
        QWidget::setTabOrder(checkBoxCount, checkBoxMin);
        QWidget::setTabOrder(checkBoxMin, checkBoxMax);
        QWidget::setTabOrder(checkBoxMax, checkBoxQuartile);
        QWidget::setTabOrder(checkBoxQuartile, checkBoxWindowed);
        QWidget::setTabOrder(checkBoxWindowed, pushButtonOk);
        QWidget::setTabOrder(pushButtonOk, pushButtonCancel);

        retranslateUi(d);
        // Looks for slots named after a child and its signal, such as on_spinBins_valueChanged, so
        // it has to follow the naming of the children. RangeDialogImpl has no slot of that form
        // and connects its signals itself.
        QMetaObject::connectSlotsByName(d);
    }

    // Touches texts only, so it can run again after a language change without losing values. The
    // hints of the spin boxes are not among them; RangeDialogImpl sets those.
    void retranslateUi(QDialog* d)
    {
        auto tr = [](const char* s) { return QApplication::translate("RangeDialog", s); };
        d->setWindowTitle(tr("Histogram options"));
        groupBox2->setTitle(tr("Parameters"));
        textLabel1->setText(tr("Lower value"));
        textLabel2->setText(tr("Upper value"));
        textLabel2_2->setText(tr("Number of bins"));
        checkBoxRaw->setText(tr("Optimized histogram"));
        groupBox1->setTitle(tr("Statistics"));
        checkBoxMean->setText(tr("Mean"));
        checkBoxMin->setText(tr("Minimum"));
        checkBoxStd->setText(tr("Standard deviation"));
        checkBoxMax->setText(tr("Maximum"));
        checkBoxMedian->setText(tr("Median"));
        checkBoxQuartile->setText(tr("Quartiles"));
        checkBoxCount->setText(tr("Count"));
        checkBoxWindowed->setText(tr("Display windowed statistics"));
        pushButtonOk->setText(tr("OK"));
        pushButtonCancel->setText(tr("Cancel"));
    }
};

namespace Ui {
// RangeDialogImpl inherits this publicly, which makes the form's widgets public members of the
// dialog.
class RangeDialog : public Ui_RangeDialog
{};
} // namespace Ui

#endif
