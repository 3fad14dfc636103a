/*
 * Builds a form with two combo boxes whose items carry their character as an int, and hands the
 * chosen pair back from run(). A change of selection goes through _check(), which enables Ok while
 * the characters differ; the comma is the one character on offer in both boxes, so it is the only
 * possible clash. run() writes to its arguments after acceptance alone.
 */
#include "wsetexportdelims.h"

#include <libcontrols/dialogservice.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

namespace qv {

namespace {

struct Choice
{
    const char* label;
    char c;
};
const Choice dataChoices[] = {{"Semicolon ( ; )", ';'}, {"Comma ( , )", ','}, {"Tab", '\t'},
                              {"Space", ' '},           {"Colon ( : )", ':'}, {"Vertical bar ( | )", '|'}};
const Choice decimalChoices[] = {{"Point ( . )", '.'}, {"Comma ( , )", ','}};

void selectChar(QComboBox* box, char c)
{
    // Uses the same conversion through unsigned char as when the items were added; a character
    // that is not offered gives -1 and leaves the selection as it was.
    const int i = box->findData(int(static_cast<unsigned char>(c)));
    if (i >= 0)
        box->setCurrentIndex(i);
}

char currentChar(const QComboBox* box) { return static_cast<char>(box->currentData().toInt()); }

} // namespace

WSetExportDelims::WSetExportDelims(QWidget* parent, bool modal) : QDialog(parent)
{
    setObjectName(QStringLiteral("WSetExportDelims"));
    setModal(modal);
    setWindowTitle(tr("Export delimiters"));
    _data = new QComboBox(this);
    _data->setObjectName(QStringLiteral("dataDelim"));
    for (const Choice& c : dataChoices)
        _data->addItem(tr(c.label), int(static_cast<unsigned char>(c.c)));
    _decimal = new QComboBox(this);
    _decimal->setObjectName(QStringLiteral("decimalDelim"));
    for (const Choice& c : decimalChoices)
        _decimal->addItem(tr(c.label), int(static_cast<unsigned char>(c.c)));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    _ok = buttons->button(QDialogButtonBox::Ok);
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Data delimiter"), _data);
    layout->addRow(tr("Decimal separator"), _decimal);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the boxes are filled: adding the first item already changes the current
    // index, and _check() needs both boxes and _ok in place.
    connect(_data, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WSetExportDelims::_check);
    connect(_decimal, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WSetExportDelims::_check);
    setCurrentDelims(';', ',');
}

void WSetExportDelims::setCurrentDelims(char dataDelim, char decimalDelim)
{
    selectChar(_data, dataDelim);
    selectChar(_decimal, decimalDelim);
    // The signals stay silent when the index does not change, so Ok is set here as well.
    _check();
}

char WSetExportDelims::dataDelim() const { return currentChar(_data); }

char WSetExportDelims::decimalDelim() const { return currentChar(_decimal); }

void WSetExportDelims::_check() { _ok->setEnabled(dataDelim() != decimalDelim()); }

bool WSetExportDelims::run(char& dataDelim, char& decimalDelim)
{
    // Compared again because the dialog can be accepted without the Ok button; this-> is needed as
    // the parameters hide the methods.
    if (DialogService::instance()->execDialog(*this) != QDialog::Accepted || this->dataDelim() == this->decimalDelim())
        return false;
    dataDelim = this->dataDelim();
    decimalDelim = this->decimalDelim();
    return true;
}

} // namespace qv
