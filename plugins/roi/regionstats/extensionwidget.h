#ifndef QV_EXTENSIONWIDGET_H
#define QV_EXTENSIONWIDGET_H

#include <QWidget>

class QCheckBox;
class QGridLayout;

// The form of the one-check-box widget appended to the ROI file dialogs.
class Ui_ExtensionWidget
{
public:
    QGridLayout* gridLayout = nullptr;
    QCheckBox* cbox = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};

namespace Ui {
class ExtensionWidget : public Ui_ExtensionWidget
{};
} // namespace Ui

// One check box (checked, no text) that callers label and read after their dialog.
class ExtensionWidget : public QWidget, public Ui::ExtensionWidget
{
    Q_OBJECT
public:
    explicit ExtensionWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

#endif
