/*
 * Lays out the text dialog as a prompt, a one-line input and a row with OK and Cancel. setupUi
 * must run before any member pointer is used, as none has an initial value; it creates the
 * widgets, has retranslateUi fill in the texts and connects the buttons to accept and reject. Both
 * slots are virtual, so a derived dialog's overrides are the ones that run.
 */
#ifndef QV_UI_WTEXTBOXBASE_H
#define QV_UI_WTEXTBOXBASE_H

// Form "WTextBoxBase" of the text box dialog.

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

namespace Ui {

class WTextBoxBase
{
public:
    QVBoxLayout* vboxLayout;
    QLabel* textLabel1;
    QLineEdit* lineEdit;
    QHBoxLayout* hboxLayout;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;

    void setupUi(QDialog* d)
    {
        // A name given beforehand is kept: WTextBox sets its own before calling this.
        if (d->objectName().isEmpty())
            d->setObjectName(QStringLiteral("WTextBoxBase"));
        d->resize(323, 112);
        // Set on the dialog before its children exist; they inherit the font.
        QFont font = d->font();
        font.setPointSize(12);
        d->setFont(font);
        vboxLayout = new QVBoxLayout(d);
        vboxLayout->setSpacing(6);
        vboxLayout->setContentsMargins(11, 11, 11, 11);
        textLabel1 = new QLabel(d);
        textLabel1->setObjectName(QStringLiteral("textLabel1"));
        textLabel1->setMinimumWidth(300);
        vboxLayout->addWidget(textLabel1);
        lineEdit = new QLineEdit(d);
        lineEdit->setObjectName(QStringLiteral("lineEdit"));
        // Longer input, typed or set by code, is cut to 50 characters.
        lineEdit->setMaxLength(50);
        lineEdit->setFocusPolicy(Qt::StrongFocus);
        vboxLayout->addWidget(lineEdit);
        hboxLayout = new QHBoxLayout;
        hboxLayout->setSpacing(6);
        // The expanding spacer takes up the spare width and pushes both buttons to the right.
        hboxLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        buttonOk = new QPushButton(d);
        buttonOk->setObjectName(QStringLiteral("buttonOk"));
        buttonOk->setAutoDefault(true);
        buttonOk->setDefault(true);
        hboxLayout->addWidget(buttonOk);
        buttonCancel = new QPushButton(d);
        buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
        buttonCancel->setAutoDefault(true);
        hboxLayout->addWidget(buttonCancel);
        // Hands the parentless row layout over to vboxLayout, which then owns it.
        vboxLayout->addLayout(hboxLayout);
        retranslateUi(d);
        QObject::connect(buttonOk, &QPushButton::clicked, d, &QDialog::accept);
        QObject::connect(buttonCancel, &QPushButton::clicked, d, &QDialog::reject);
    }

    // Needs all the widgets to exist. It also overwrites the window title, so a caller with its
    // own title sets it afterwards, as enterText does.
    void retranslateUi(QDialog* d)
    {
        d->setWindowTitle(QDialog::tr("TextBox"));
        textLabel1->setText(QDialog::tr("Please enter your text :"));
        buttonOk->setText(QDialog::tr("&OK"));
        buttonOk->setToolTip(QDialog::tr("Valid entered text"));
        buttonOk->setWhatsThis(QDialog::tr("Valid entered text"));
        buttonCancel->setText(QDialog::tr("Cancel"));
        buttonCancel->setToolTip(QDialog::tr("Clear entered text"));
        buttonCancel->setWhatsThis(QDialog::tr("Clear entered text"));
    }
};

} // namespace Ui

#endif
