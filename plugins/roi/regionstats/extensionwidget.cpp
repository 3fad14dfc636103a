/*
 * Builds the check-box form in code; the widget's constructor runs setupUi on itself.
 */
#include "extensionwidget.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>

void Ui_ExtensionWidget::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("ExtensionWidget"));
    form->resize(193, 44);
    QFont font = form->font();
    font.setPointSize(12);
    form->setFont(font);
    // Giving the form as parent installs the layout and lets Qt delete it, and the check box, with
    // the form.
    gridLayout = new QGridLayout(form);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    cbox = new QCheckBox(form);
    cbox->setObjectName(QStringLiteral("cbox"));
    cbox->setFont(font);
    cbox->setChecked(true);
    gridLayout->addWidget(cbox, 0, 0);
    retranslateUi(form);
    // Slots are matched by object name, so the names must be set before this call.
    QMetaObject::connectSlotsByName(form);
}

void Ui_ExtensionWidget::retranslateUi(QWidget* form)
{
    form->setWindowTitle(QCoreApplication::translate("ExtensionWidget", "Form1"));
    cbox->setText(QString());
}

ExtensionWidget::ExtensionWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) { setupUi(this); }
