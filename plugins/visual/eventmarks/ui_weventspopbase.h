/*
 * Builds the widgets of the flag editor and leaves their behaviour to the class that inherits the
 * form. setupUi() creates a top row with the frame number and the flag arrows, then a stack of two
 * pages, one for a frame without a flag and one for a frame with one. It ends by calling
 * retranslateUi(), which fills in the texts and can be called again later. The private helpers
 * give labels and buttons their object name and focus policy.
 */
#ifndef QV_UI_WEVENTSPOPBASE_H
#define QV_UI_WEVENTSPOPBASE_H

// Form "WEventsPopBase" of the flag editor window.

#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace Ui {

class WEventsPopBase
{
public:
    // These pointers have no value until setupUi() has run. The widgets end up in the Qt object
    // tree under the widget passed to it, so they are deleted with that widget and not by this
    // class.
    QVBoxLayout* vboxLayout;
    QHBoxLayout* hboxLayout;
    // A label, in spite of its name. In a class that derives from both QWidget and this form, a
    // plain "layout" is ambiguous between this field and QWidget::layout().
    QLabel* layout;
    QSpinBox* frameSpinBox;
    QLabel* mode;
    QToolButton* prevBut;
    QToolButton* nextBut;
    QFrame* line1;
    QStackedWidget* stack;
    QWidget* NOFLAG;
    QGridLayout* gridLayout;
    QHBoxLayout* hboxLayout1;
    QPushButton* addFlagBut;
    // Both pages have a Close button of their own, as only one page shows at a time; a handler for
    // closing has to be connected to closeBut1 as well.
    QPushButton* closeBut2;
    QWidget* FLAG;
    QVBoxLayout* vboxLayout1;
    QHBoxLayout* hboxLayout2;
    QLabel* description;
    QLineEdit* descLine;
    QHBoxLayout* hboxLayout3;
    QPushButton* remFlagBut;
    QPushButton* closeBut1;

    // Call it once, on a widget that has no layout yet: the outer layout installs itself on w, and
    // Qt refuses a second one.
    void setupUi(QWidget* w)
    {
        w->setObjectName(QStringLiteral("WEventsPopBase"));
        w->resize(355, 251);
        QFont font = w->font();
        font.setPointSize(12);
        w->setFont(font);
        // A click on the empty background takes the focus, which lets a line edit finish its
        // editing.
        w->setFocusPolicy(Qt::ClickFocus);
        w->setContextMenuPolicy(Qt::NoContextMenu);

        vboxLayout = new QVBoxLayout(w);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
        vboxLayout->setSpacing(6);
        vboxLayout->setContentsMargins(11, 11, 11, 11);

        // Made without a parent; addLayout() below hands it to the outer layout. The nested rows
        // further down work the same way.
        hboxLayout = new QHBoxLayout;
        hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
        layout = label(w, "layout");
        frameSpinBox = new QSpinBox(w);
        frameSpinBox->setObjectName(QStringLiteral("frameSpinBox"));
        // Frame numbers start at 1 here. The upper limit is a placeholder that WEventsPop replaces
        // with the movie's frame count.
        frameSpinBox->setRange(1, 9999);
        frameSpinBox->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        frameSpinBox->setFocusPolicy(Qt::StrongFocus);
        mode = label(w, "mode");
        prevBut = toolButton(w, "prevBut");
        nextBut = toolButton(w, "nextBut");
        hboxLayout->addWidget(layout);
        hboxLayout->addWidget(frameSpinBox);
        // Two equal expanding spacers, one on each side, keep the mode text midway between the
        // frame number and the arrows.
        hboxLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        hboxLayout->addWidget(mode);
        hboxLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        hboxLayout->addWidget(prevBut);
        hboxLayout->addWidget(nextBut);
        vboxLayout->addLayout(hboxLayout);

        line1 = new QFrame(w);
        line1->setObjectName(QStringLiteral("line1"));
        line1->setFrameShape(QFrame::HLine);
        line1->setFrameShadow(QFrame::Sunken);
        line1->setFocusPolicy(Qt::NoFocus);
        vboxLayout->addWidget(line1);

        stack = new QStackedWidget(w);
        stack->setObjectName(QStringLiteral("stack"));
        stack->setFocusPolicy(Qt::NoFocus);

        // Created without a parent, as stack->addWidget() takes the page over.
        NOFLAG = new QWidget;
        NOFLAG->setObjectName(QStringLiteral("NOFLAG"));
        gridLayout = new QGridLayout(NOFLAG);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(6);
        gridLayout->setContentsMargins(11, 11, 11, 11);
        // The stretching spacer in row 0 pushes the buttons in row 1 to the bottom of the page.
        gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0);
        hboxLayout1 = new QHBoxLayout;
        hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
        addFlagBut = pushButton(NOFLAG, "addFlagBut");
        closeBut2 = pushButton(NOFLAG, "closeBut2");
        hboxLayout1->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        hboxLayout1->addWidget(addFlagBut);
        hboxLayout1->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        hboxLayout1->addWidget(closeBut2);
        hboxLayout1->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        gridLayout->addLayout(hboxLayout1, 1, 0);
        // The order of the addWidget() calls sets the page numbers: NOFLAG gets 0 and FLAG gets 1.
        // WEventsPop::WidgetIdx relies on these values, so a page put in front would make it show
        // the wrong one.
        stack->addWidget(NOFLAG);

        FLAG = new QWidget;
        FLAG->setObjectName(QStringLiteral("FLAG"));
        vboxLayout1 = new QVBoxLayout(FLAG);
        vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
        vboxLayout1->setSpacing(6);
        vboxLayout1->setContentsMargins(11, 11, 11, 11);
        hboxLayout2 = new QHBoxLayout;
        hboxLayout2->setObjectName(QStringLiteral("hboxLayout2"));
        description = label(FLAG, "description");
        descLine = new QLineEdit(FLAG);
        descLine->setObjectName(QStringLiteral("descLine"));
        descLine->setContextMenuPolicy(Qt::NoContextMenu);
        descLine->setFocusPolicy(Qt::StrongFocus);
        hboxLayout2->addWidget(description);
        hboxLayout2->addWidget(descLine);
        vboxLayout1->addLayout(hboxLayout2);
        vboxLayout1->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
        hboxLayout3 = new QHBoxLayout;
        hboxLayout3->setObjectName(QStringLiteral("hboxLayout3"));
        remFlagBut = pushButton(FLAG, "remFlagBut");
        closeBut1 = pushButton(FLAG, "closeBut1");
        hboxLayout3->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        hboxLayout3->addWidget(remFlagBut);
        hboxLayout3->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        hboxLayout3->addWidget(closeBut1);
        hboxLayout3->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        vboxLayout1->addLayout(hboxLayout3);
        stack->addWidget(FLAG);
        vboxLayout->addWidget(stack);

        // Each call places its second widget right after its first, so the calls form a chain and
        // have to stay in this order. Tab skips the widgets of the hidden page.
        QWidget::setTabOrder(frameSpinBox, prevBut);
        QWidget::setTabOrder(prevBut, nextBut);
        QWidget::setTabOrder(nextBut, addFlagBut);
        QWidget::setTabOrder(addFlagBut, closeBut2);
        QWidget::setTabOrder(closeBut2, descLine);
        QWidget::setTabOrder(descLine, remFlagBut);
        QWidget::setTabOrder(remFlagBut, closeBut1);

        // Has to come after all the widgets are made, because it uses their pointers unchecked.
        retranslateUi(w);
        stack->setCurrentIndex(1);
    }

    // Sets mode back to "No flag" whatever page is showing, so a call at run time needs
    // WEventsPop::updateContent() after it. The translation context of these strings is QWidget,
    // not the form's name.
    void retranslateUi(QWidget* w)
    {
        w->setWindowTitle(QWidget::tr("Event flags"));
        layout->setText(QWidget::tr("Frame"));
        mode->setText(QWidget::tr("No flag"));
        prevBut->setText(QWidget::tr("<"));
        prevBut->setToolTip(QWidget::tr("Go to previous flag"));
        nextBut->setText(QWidget::tr(">"));
        nextBut->setToolTip(QWidget::tr("Go to next flag"));
        addFlagBut->setText(QWidget::tr("Add flag"));
        closeBut2->setText(QWidget::tr("Close"));
        description->setText(QWidget::tr("Flag description:"));
        remFlagBut->setText(QWidget::tr("Remove flag"));
        remFlagBut->setToolTip(QWidget::tr("Remove current flag"));
        closeBut1->setText(QWidget::tr("Close"));
        closeBut1->setToolTip(QWidget::tr("Close this dialog"));
    }

private:
    static QLabel* label(QWidget* parent, const char* name)
    {
        auto* l = new QLabel(parent);
        l->setObjectName(QString::fromLatin1(name));
        l->setFocusPolicy(Qt::NoFocus);
        return l;
    }
    // StrongFocus makes a mouse press take the focus too, where a tool button by default takes it
    // by Tab only. Pressing an arrow therefore ends the editing in descLine before clicked is
    // emitted.
    static QToolButton* toolButton(QWidget* parent, const char* name)
    {
        auto* b = new QToolButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setFocusPolicy(Qt::StrongFocus);
        return b;
    }
    static QPushButton* pushButton(QWidget* parent, const char* name)
    {
        auto* b = new QPushButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setFocusPolicy(Qt::StrongFocus);
        return b;
    }
};

} // namespace Ui

#endif
