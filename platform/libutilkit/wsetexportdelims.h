#ifndef QV_WSETEXPORTDELIMS_H
#define QV_WSETEXPORTDELIMS_H

#include <QDialog>

class QComboBox;
class QPushButton;

namespace qv {

// Asks for the column delimiter and the decimal separator of a text export. The two
// must differ (a table with the same character for both cannot be read back), so Ok is
// disabled while they are equal.
class WSetExportDelims : public QDialog
{
    Q_OBJECT
public:
    // modal: run() blocks in the dialog service (the usual case).
    explicit WSetExportDelims(QWidget* parent = nullptr, bool modal = true);

    void setCurrentDelims(char dataDelim, char decimalDelim);
    // Shows the dialog; on Ok writes the chosen pair and answers true, otherwise leaves
    // both untouched.
    bool run(char& dataDelim, char& decimalDelim);

    char dataDelim() const;
    char decimalDelim() const;

private slots:
    void _check();

private:
    QComboBox* _data;
    QComboBox* _decimal;
    QPushButton* _ok;
};

} // namespace qv

#endif
