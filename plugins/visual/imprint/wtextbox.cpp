/*
 * Passes every edit straight to the plug-in for live display, and puts the opening text back on
 * Cancel.
 */
#include "wtextbox.h"

#include "plugcopyright.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace qv {

WTextBox::WTextBox(QWidget* parent, PlugCopyright* plugin, Qt::WindowFlags flags)
    : QDialog(parent, flags), _plugin(plugin)
{
    setObjectName(QStringLiteral("textbox"));
    setModal(true);
    setupUi(this);
    // Requires a first character that is not white space; empty input is handled by disabling OK.
    lineEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\S.*")), lineEdit));
    lineEdit->setText(_plugin->getText());
    _lastValidText = _plugin->getText();
    lineEdit->selectAll();
    // Connected last, so that filling in the current text does not trigger a redraw.
    connect(lineEdit, &QLineEdit::textChanged, this, &WTextBox::slotTextChanged);
}

void WTextBox::slotTextChanged(const QString& s)
{
    _plugin->setText(s, true);
    buttonOk->setEnabled(!s.isEmpty());
}

void WTextBox::accept() { QDialog::accept(); }

void WTextBox::reject()
{
    _plugin->setText(_lastValidText, false);
    QDialog::reject();
}

} // namespace qv
