/*
 * Builds the widgets and layouts of the concatenation window and gives them their translated
 * texts. setupUi() creates everything under the given widget, sets the starting state and ends
 * with retranslateUi(), which touches texts only. The class reacts to no clicks itself: the window
 * that uses it reaches the widgets through the public pointers and connects them.
 */
#ifndef QV_UI_WFILECONCATENATIONBASE_H
#define QV_UI_WFILECONCATENATIONBASE_H

// The concatenation window's form, written in code.

#include <libcontrols/wfilelistview.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QWidget>

// The pointers have no value until setupUi() has run. The widgets belong to the widget passed in
// and are deleted with it, not by this class, so the pointers must not be used after that.
class Ui_WFileConcatenationBase
{
public:
    QGridLayout* gridLayout;
    QHBoxLayout* hboxLayout;
    QLabel* label_2;
    QLineEdit* basedirLineEdit;
    QGridLayout* gridLayout1;
    qv::WFileListView* fileListView;
    QToolButton* upButton;
    QToolButton* downButton;
    QToolButton* addButton;
    QToolButton* delButton;
    QToolButton* viewButton;
    QGroupBox* groupBox;
    QGridLayout* gridLayout2;
    QRadioButton* acqtimeSortingRadioButton;
    QRadioButton* alphaSortingRadioButton;
    QRadioButton* filetimeSortingRadioButton;
    QRadioButton* userSortingRadioButton;
    QGroupBox* groupBox_2;
    QGridLayout* gridLayout3;
    QCheckBox* averageCheckBox;
    QLabel* label;
    QDoubleSpinBox* replaySpeedSpinBox;
    QHBoxLayout* hboxLayout1;
    QPushButton* concatenateButton;

    // Call once for a widget and before anything else here; a second call would create a second
    // set of children.
    void setupUi(QWidget* w)
    {
        // A name the caller has already given is kept.
        if (w->objectName().isEmpty())
            w->setObjectName(QStringLiteral("WFileConcatenationBase"));
        w->resize(707, 352);
        gridLayout = new QGridLayout(w);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));

        // Created without a parent; addLayout() below hands it to the outer grid, which then owns
        // it. The other nested layouts without a parent work the same way.
        hboxLayout = new QHBoxLayout();
        hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
        label_2 = named(new QLabel(w), "label_2");
        hboxLayout->addWidget(label_2);
        basedirLineEdit = named(new QLineEdit(w), "basedirLineEdit");
        // Shows the folder and can still be selected and copied, but not typed into.
        basedirLineEdit->setReadOnly(true);
        basedirLineEdit->setEchoMode(QLineEdit::Normal);
        hboxLayout->addWidget(basedirLineEdit);
        gridLayout->addLayout(hboxLayout, 0, 0, 1, 2);

        gridLayout1 = new QGridLayout();
        gridLayout1->setObjectName(QStringLiteral("gridLayout1"));
        // Column 0 has stretching spacers at the top, in row 4 and in row 8. They hold the move
        // buttons together in rows 2 and 3 and the add, remove and view buttons in rows 5 to 7,
        // whatever the height of the window.
        gridLayout1->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0, 2, 1);
        fileListView = named(new qv::WFileListView(w), "fileListView");
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        policy.setVerticalStretch(1);
        fileListView->setSizePolicy(policy);
        // Rows cannot be renamed in place, for example by a double click.
        fileListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Allows several rows at once, so that a whole block can be moved or removed.
        fileListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Spans nine rows, 0 to 8, and so stands beside the whole column of buttons.
        gridLayout1->addWidget(fileListView, 0, 1, 9, 2);
        upButton = named(new QToolButton(w), "upButton");
        upButton->setArrowType(Qt::UpArrow);
        gridLayout1->addWidget(upButton, 2, 0);
        downButton = named(new QToolButton(w), "downButton");
        downButton->setArrowType(Qt::DownArrow);
        gridLayout1->addWidget(downButton, 3, 0);
        gridLayout1->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);
        addButton = iconButton(w, "addButton");
        gridLayout1->addWidget(addButton, 5, 0);
        delButton = iconButton(w, "delButton");
        gridLayout1->addWidget(delButton, 6, 0);
        viewButton = iconButton(w, "viewButton");
        gridLayout1->addWidget(viewButton, 7, 0);
        gridLayout1->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 8, 0);
        // Takes rows 1 to 3 of the outer grid; the two group boxes and a spacer stand beside it in
        // the same rows of column 1.
        gridLayout->addLayout(gridLayout1, 1, 0, 3, 1);

        groupBox = named(new QGroupBox(w), "groupBox");
        gridLayout2 = new QGridLayout(groupBox);
        gridLayout2->setObjectName(QStringLiteral("gridLayout2"));
        acqtimeSortingRadioButton = named(new QRadioButton(groupBox), "acqtimeSortingRadioButton");
        // The four radio buttons share groupBox as parent, which makes them exclusive: checking
        // another one clears this default.
        acqtimeSortingRadioButton->setChecked(true);
        gridLayout2->addWidget(acqtimeSortingRadioButton, 0, 0);
        alphaSortingRadioButton = named(new QRadioButton(groupBox), "alphaSortingRadioButton");
        gridLayout2->addWidget(alphaSortingRadioButton, 1, 0);
        filetimeSortingRadioButton = named(new QRadioButton(groupBox), "filetimeSortingRadioButton");
        gridLayout2->addWidget(filetimeSortingRadioButton, 2, 0);
        userSortingRadioButton = named(new QRadioButton(groupBox), "userSortingRadioButton");
        gridLayout2->addWidget(userSortingRadioButton, 3, 0);
        gridLayout->addWidget(groupBox, 1, 1);

        groupBox_2 = named(new QGroupBox(w), "groupBox_2");
        gridLayout3 = new QGridLayout(groupBox_2);
        gridLayout3->setObjectName(QStringLiteral("gridLayout3"));
        averageCheckBox = named(new QCheckBox(groupBox_2), "averageCheckBox");
        gridLayout3->addWidget(averageCheckBox, 0, 0);
        label = named(new QLabel(groupBox_2), "label");
        gridLayout3->addWidget(label, 1, 0);
        replaySpeedSpinBox = named(new QDoubleSpinBox(groupBox_2), "replaySpeedSpinBox");
        // Keeps zero and negative speeds out. With the spin box's default of two decimals, 0.01 is
        // also the smallest step it can show.
        replaySpeedSpinBox->setMinimum(0.01);
        replaySpeedSpinBox->setValue(5.0);
        gridLayout3->addWidget(replaySpeedSpinBox, 1, 1);
        // If a translation puts a shortcut into the label, the shortcut moves the focus to the
        // spin box.
        label->setBuddy(replaySpeedSpinBox);
        gridLayout->addWidget(groupBox_2, 2, 1);
        gridLayout->addItem(new QSpacerItem(172, 46, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 1);

        hboxLayout1 = new QHBoxLayout();
        hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
        // The expanding spacer pushes the button to the right, and the one after it, at most 10
        // wide, keeps it off the edge.
        hboxLayout1->addItem(new QSpacerItem(121, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        concatenateButton = named(new QPushButton(w), "concatenateButton");
        // With an empty list there is nothing to join, so the button waits for files.
        concatenateButton->setEnabled(false);
        hboxLayout1->addWidget(concatenateButton);
        hboxLayout1->addItem(new QSpacerItem(10, 20, QSizePolicy::Maximum, QSizePolicy::Minimum));
        gridLayout->addLayout(hboxLayout1, 4, 0, 1, 2);

        retranslateUi(w);
    }

    // Changes texts and nothing else, so it can be called again after a change of language without
    // losing the list or the options. It needs the widgets from setupUi().
    void retranslateUi(QWidget* w)
    {
        w->setWindowTitle(tr("Concatenate files"));
        label_2->setText(tr("Directory:"));
        basedirLineEdit->setToolTip(tr("The sequences in the list are given relatively to this directory"));
        upButton->setText(tr("^"));
        upButton->setToolTip(tr("Move the item up in the list"));
        // The arrow type set in setupUi() is what the button draws; this text is not visible on
        // it.
        downButton->setText(tr("..."));
        downButton->setToolTip(tr("Move the item down in the list"));
        // This button and the two after it get no icon in the form; a tool button shows its text
        // until an icon is set.
        addButton->setText(tr("+"));
        addButton->setToolTip(tr("Add files to the list"));
        delButton->setText(tr("-"));
        delButton->setToolTip(tr("Remove selected files from the list"));
        viewButton->setText(tr("V"));
        viewButton->setToolTip(tr("Open selected files"));
        groupBox->setTitle(tr("Sorting"));
        groupBox->setToolTip(tr("Set the order of concatenation"));
        acqtimeSortingRadioButton->setText(tr("Acquisition time"));
        acqtimeSortingRadioButton->setToolTip(tr("Sort sequences by their acquisition date"));
        alphaSortingRadioButton->setText(tr("Alphabetical"));
        alphaSortingRadioButton->setToolTip(tr("Sort sequences by their name"));
        filetimeSortingRadioButton->setText(tr("File modification time"));
        userSortingRadioButton->setText(tr("User defined"));
        userSortingRadioButton->setToolTip(tr("Sort sequences according to an order given by the user"));
        groupBox_2->setTitle(tr("Options"));
        averageCheckBox->setText(tr("Average sequences"));
        averageCheckBox->setToolTip(tr("If checked, each sequence will be averaged to in a single frame before being "
                                       "concatened with other sequences"));
        label->setText(tr("Replay speed (img/s)"));
        replaySpeedSpinBox->setToolTip(tr("Speed (in images per second) at which the newly created sequence will be "
                                          "replayed when opened"));
        concatenateButton->setText(tr("Concatenate"));
        concatenateButton->setToolTip(tr("Concatenate sequences"));
    }

private:
    // The class is not a QObject and has no tr() of its own. The context string is the key under
    // which translations are looked up, so changing it would leave the window untranslated.
    static QString tr(const char* text) { return QCoreApplication::translate("WFileConcatenationBase", text); }

    // Returns the widget with its own type, so that creating, naming and storing it fit in one
    // statement. findChild() and style sheets can find a widget by this name.
    template <class W>
    static W* named(W* widget, const char* name)
    {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    }

    // Gives the add, remove and view buttons the same icon size and margin, so that they line up
    // in their column.
    static QToolButton* iconButton(QWidget* parent, const char* name)
    {
        QToolButton* b = named(new QToolButton(parent), name);
        b->setIconSize(QSize(20, 20));
        b->setStyleSheet(QStringLiteral("QToolButton {margin: 0px}"));
        return b;
    }
};

namespace Ui {
// Adds nothing to its base; it lets a window class forward declare the form in the Ui namespace
// and hold it by pointer.
class WFileConcatenationBase : public Ui_WFileConcatenationBase
{};
} // namespace Ui

#endif
