/*
 * Builds the widgets of the export window as three rows of an outer grid: the frame range, the
 * export format, then the buttons. setupUi creates and nests everything, then has retranslateUi
 * fill in the texts once all the widgets it touches exist, and chains the tab order last. The
 * class keeps plain pointers so that the code using the form can reach each widget; ownership lies
 * with Qt's parent tree, rooted at the widget passed in. No signal is connected here, and slider
 * ranges and the real format lists are set by the user of the form.
 */
#ifndef QV_UI_WCLIPEXPORTBASE_H
#define QV_UI_WCLIPEXPORTBASE_H

// Form "WClipExportBase" of the export dialog.

#include <libqxtbuild/qxtspanslider.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace Ui {

// There is no constructor, so every pointer is indeterminate until setupUi has run. Nothing is
// deleted here either: the widgets die with the window they were built in, and the pointers must
// not be used after that.
class WClipExportBase
{
public:
    QGridLayout* gridLayout;
    QGroupBox* framesGroupBox;
    QGridLayout* gridLayout1;
    // Two pages, selected by index: the two-handle slider first, the single slider second.
    QStackedWidget* _sliderContainer;
    QWidget* page;
    QGridLayout* gridLayout2;
    QxtSpanSlider* _spanSlider;
    QWidget* page_2;
    QGridLayout* gridLayout3;
    QSlider* _singleSlider;
    QFrame* frame;
    QHBoxLayout* hboxLayout;
    // The two fields show frame numbers counted from 1, while slider positions count from 0:
    // position 0 reads as "1".
    QLineEdit* lowLedit;
    QLabel* sepLabel;
    QLineEdit* upLedit;
    QGridLayout* gridLayout4;
    QCheckBox* synchroPlayerBox;
    QCheckBox* singleFrameBox;
    QGroupBox* groupBox;
    QGridLayout* gridLayout5;
    QVBoxLayout* vboxLayout;
    QRadioButton* visuFormatBut;
    QRadioButton* quantifFormatBut;
    QHBoxLayout* hboxLayout1;
    QLabel* textLabel2_3_4_2;
    QComboBox* formatsCombo;
    QLabel* descriptionLabel;
    QHBoxLayout* hboxLayout2;
    QPushButton* btnSave;
    QPushButton* btnClose;

    // Call it once, before any other use of the form. Pages and inner layouts are created without
    // a parent and get their owner when they are added to a container, so each of them must end up
    // in an addWidget or addLayout call.
    void setupUi(QWidget* w)
    {
        w->setObjectName(QStringLiteral("WClipExportBase"));
        w->resize(550, 388);
        w->setMinimumWidth(550);
        w->setMaximumSize(32000, 32000);
        w->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        // A copy of the window's own font with another size, so the family stays the user's. Set
        // on the window, it is inherited by the children that set none themselves.
        QFont font12 = w->font();
        font12.setPointSize(12);
        w->setFont(font12);
        // Lets a click on an empty part of the window take the focus out of a line edit, which
        // makes that edit emit editingFinished and have its value checked.
        w->setFocusPolicy(Qt::ClickFocus);

        gridLayout = new QGridLayout(w);
        gridLayout->setSpacing(6);
        gridLayout->setContentsMargins(11, 11, 11, 11);

        // Frames range.
        framesGroupBox = new QGroupBox(w);
        framesGroupBox->setObjectName(QStringLiteral("framesGroupBox"));
        framesGroupBox->setAlignment(Qt::AlignLeft);
        framesGroupBox->setFocusPolicy(Qt::NoFocus);
        gridLayout1 = new QGridLayout(framesGroupBox);
        gridLayout1->setSpacing(6);
        gridLayout1->setContentsMargins(11, 11, 11, 11);

        _sliderContainer = new QStackedWidget(framesGroupBox);
        _sliderContainer->setObjectName(QStringLiteral("_sliderContainer"));
        _sliderContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        _sliderContainer->setMinimumHeight(16);
        // The container takes the keyboard focus in place of the sliders, which are given no focus
        // of their own here; key presses can then be handled in one place whichever page is shown.
        _sliderContainer->setFocusPolicy(Qt::StrongFocus);
        page = new QWidget();
        page->setObjectName(QStringLiteral("page"));
        gridLayout2 = new QGridLayout(page);
        gridLayout2->setSpacing(6);
        gridLayout2->setContentsMargins(11, 11, 11, 11);
        _spanSlider = new QxtSpanSlider(Qt::Horizontal, page);
        _spanSlider->setObjectName(QStringLiteral("_spanSlider"));
        _spanSlider->setMinimumWidth(200);
        _spanSlider->setFocusPolicy(Qt::NoFocus);
        gridLayout2->addWidget(_spanSlider, 0, 0);
        // The order of the two addWidget calls fixes the page numbers: this one is 0, page_2 is 1.
        // Code that switches pages by index depends on it.
        _sliderContainer->addWidget(page);
        page_2 = new QWidget();
        page_2->setObjectName(QStringLiteral("page_2"));
        gridLayout3 = new QGridLayout(page_2);
        gridLayout3->setSpacing(6);
        gridLayout3->setContentsMargins(11, 11, 11, 11);
        _singleSlider = new QSlider(page_2);
        _singleSlider->setObjectName(QStringLiteral("_singleSlider"));
        _singleSlider->setFocusPolicy(Qt::NoFocus);
        _singleSlider->setOrientation(Qt::Horizontal);
        _singleSlider->setTickPosition(QSlider::TicksBelow);
        _singleSlider->setTickInterval(5);
        gridLayout3->addWidget(_singleSlider, 0, 0);
        _sliderContainer->addWidget(page_2);
        gridLayout1->addWidget(_sliderContainer, 0, 0);

        frame = new QFrame(framesGroupBox);
        frame->setObjectName(QStringLiteral("frame"));
        frame->setFrameShape(QFrame::NoFrame);
        frame->setFrameShadow(QFrame::Plain);
        frame->setBaseSize(80, 0);
        frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        hboxLayout = new QHBoxLayout(frame);
        hboxLayout->setSpacing(2);
        hboxLayout->setContentsMargins(2, 0, 2, 0);
        lowLedit = new QLineEdit(frame);
        lowLedit->setObjectName(QStringLiteral("lowLedit"));
        lowLedit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        lowLedit->setMaximumWidth(65);
        lowLedit->setMaxLength(32000);
        lowLedit->setFrame(true);
        lowLedit->setAlignment(Qt::AlignCenter);
        hboxLayout->addWidget(lowLedit);
        sepLabel = new QLabel(frame);
        sepLabel->setObjectName(QStringLiteral("sepLabel"));
        hboxLayout->addWidget(sepLabel);
        upLedit = new QLineEdit(frame);
        upLedit->setObjectName(QStringLiteral("upLedit"));
        upLedit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        upLedit->setMaximumWidth(65);
        upLedit->setAlignment(Qt::AlignCenter);
        hboxLayout->addWidget(upLedit);
        gridLayout1->addWidget(frame, 0, 1);

        gridLayout4 = new QGridLayout();
        gridLayout4->setSpacing(6);
        // Must follow setSpacing, which sets both directions and would put 6 back between the
        // rows.
        gridLayout4->setVerticalSpacing(0);
        synchroPlayerBox = new QCheckBox(framesGroupBox);
        synchroPlayerBox->setObjectName(QStringLiteral("synchroPlayerBox"));
        synchroPlayerBox->setFocusPolicy(Qt::TabFocus);
        // The box covers columns 0 and 1 and a spacer fills column 2; in the next row the box has
        // column 0 and the spacer the other two. The longer upper text therefore doesn't push the
        // lower row, and both boxes stay at the left.
        gridLayout4->addWidget(synchroPlayerBox, 0, 0, 1, 2);
        gridLayout4->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
        singleFrameBox = new QCheckBox(framesGroupBox);
        singleFrameBox->setObjectName(QStringLiteral("singleFrameBox"));
        gridLayout4->addWidget(singleFrameBox, 1, 0);
        gridLayout4->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1, 1, 2);
        gridLayout1->addLayout(gridLayout4, 1, 0, 1, 2);
        gridLayout->addWidget(framesGroupBox, 0, 0);

        // Export format.
        groupBox = new QGroupBox(w);
        groupBox->setObjectName(QStringLiteral("groupBox"));
        // A starting minimum: WClipExport::_fitFormats raises it when the longest format entry
        // needs more room.
        groupBox->setMinimumWidth(510);
        gridLayout5 = new QGridLayout(groupBox);
        gridLayout5->setSpacing(6);
        gridLayout5->setContentsMargins(11, 11, 11, 11);
        vboxLayout = new QVBoxLayout();
        vboxLayout->setSpacing(12);
        // Both radio buttons have groupBox as parent, which makes them exclusive without a button
        // group: checking one unchecks the other.
        visuFormatBut = new QRadioButton(groupBox);
        visuFormatBut->setObjectName(QStringLiteral("visuFormatBut"));
        visuFormatBut->setFocusPolicy(Qt::TabFocus);
        visuFormatBut->setChecked(true);
        vboxLayout->addWidget(visuFormatBut);
        quantifFormatBut = new QRadioButton(groupBox);
        quantifFormatBut->setObjectName(QStringLiteral("quantifFormatBut"));
        quantifFormatBut->setFocusPolicy(Qt::TabFocus);
        vboxLayout->addWidget(quantifFormatBut);
        gridLayout5->addLayout(vboxLayout, 0, 0);
        hboxLayout1 = new QHBoxLayout();
        hboxLayout1->setSpacing(10);
        textLabel2_3_4_2 = new QLabel(groupBox);
        textLabel2_3_4_2->setObjectName(QStringLiteral("textLabel2_3_4_2"));
        textLabel2_3_4_2->setFont(font12);
        textLabel2_3_4_2->setWordWrap(false);
        hboxLayout1->addWidget(textLabel2_3_4_2);
        formatsCombo = new QComboBox(groupBox);
        formatsCombo->setObjectName(QStringLiteral("formatsCombo"));
        // The floor of the list's width; _fitFormats uses the same 80 when it computes the width
        // again.
        formatsCombo->setMinimumWidth(80);
        // Its size hint follows the list shown (see WClipExport's list set-up).
        formatsCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        formatsCombo->setFont(font12);
        formatsCombo->setFocusPolicy(Qt::TabFocus);
        // An empty entry that gives retranslateUi an index 0 to write to, since setItemText does
        // nothing for a missing index. It goes away when the real lists are built, as they begin
        // with clear().
        formatsCombo->addItem(QString());
        hboxLayout1->addWidget(formatsCombo);
        descriptionLabel = new QLabel(groupBox);
        descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
        // Taken from the window's font after it was set to 12 points, then made one point smaller
        // for the description.
        QFont font11 = w->font();
        font11.setPointSize(11);
        descriptionLabel->setFont(font11);
        hboxLayout1->addWidget(descriptionLabel);
        // Takes up the spare width at the end of the row, keeping the label, the list and the
        // description together at the left.
        hboxLayout1->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        gridLayout5->addLayout(hboxLayout1, 1, 0);
        gridLayout->addWidget(groupBox, 1, 0);

        // Buttons.
        hboxLayout2 = new QHBoxLayout();
        hboxLayout2->setSpacing(6);
        // Placed before the buttons, the spacer pushes them to the right edge.
        hboxLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        btnSave = new QPushButton(w);
        btnSave->setObjectName(QStringLiteral("btnSave"));
        btnSave->setFocusPolicy(Qt::TabFocus);
        btnSave->setAutoDefault(false);
        btnSave->setDefault(true);
        hboxLayout2->addWidget(btnSave);
        btnClose = new QPushButton(w);
        btnClose->setObjectName(QStringLiteral("btnClose"));
        btnClose->setFont(font12);
        btnClose->setFocusPolicy(Qt::TabFocus);
        hboxLayout2->addWidget(btnClose);
        gridLayout->addLayout(hboxLayout2, 2, 0);

        // Has to come after the last widget is created, because it goes through most of the
        // pointers without testing them.
        retranslateUi(w);
        // Shows the two-handle page, in keeping with singleFrameBox, which starts unchecked.
        _sliderContainer->setCurrentIndex(0);

        // Each call places its second widget right after its first, so the chain must be written
        // from front to back. Both widgets must already be in the same window, hence its place at
        // the end.
        QWidget::setTabOrder(_sliderContainer, lowLedit);
        QWidget::setTabOrder(lowLedit, upLedit);
        QWidget::setTabOrder(upLedit, synchroPlayerBox);
        QWidget::setTabOrder(synchroPlayerBox, singleFrameBox);
        QWidget::setTabOrder(singleFrameBox, visuFormatBut);
        QWidget::setTabOrder(visuFormatBut, quantifFormatBut);
        QWidget::setTabOrder(quantifFormatBut, formatsCombo);
        QWidget::setTabOrder(formatsCombo, btnSave);
        QWidget::setTabOrder(btnSave, btnClose);
    }

    // Besides the labels it writes starting values: "1" in lowLedit and a text for entry 0 of the
    // format list. Running it later would overwrite what these two hold at that time.
    void retranslateUi(QWidget* w)
    {
        w->setWindowTitle(tr("Export images & movies"));
        framesGroupBox->setTitle(tr("Frames range"));
        framesGroupBox->setToolTip(QString());
        // WClipExport copies this text to the slider container and to the group box, so a change
        // here shows there too.
        _spanSlider->setToolTip(
            tr("Move left handle with Left and Right arrows.\nMove right handle with Up and Down arrows."));
        lowLedit->setText(tr("1"));
        sepLabel->setText(tr("-"));
        synchroPlayerBox->setText(tr("Synchronize player with sliders moves"));
        synchroPlayerBox->setToolTip(tr("When checked, synchronize player current frame with slider handles moves"));
        singleFrameBox->setText(tr("Select a single frame"));
        groupBox->setTitle(tr("Export format"));
        visuFormatBut->setText(tr("Save what you see, for presentation purpose"));
        quantifFormatBut->setText(tr("Save data, for .zrv part extraction or further quantification purpose"));
        textLabel2_3_4_2->setText(tr("Format:"));
        formatsCombo->setItemText(0, tr("MPEG4"));
        // A starting text, replaced as soon as WClipExport::setDescriptionLabel runs for the
        // current entry.
        descriptionLabel->setText(tr("Tagged Image File Format: 16-bit, signed, LZW compression (.tiff)"));
        btnSave->setText(tr("Export"));
        btnClose->setText(tr("Close"));
    }

private:
    // The class is no QObject and has no tr of its own. The context string is the key under which
    // translations are looked up: change it and the texts fall back to English.
    static QString tr(const char* text) { return QCoreApplication::translate("WClipExportBase", text); }
};

} // namespace Ui

#endif
