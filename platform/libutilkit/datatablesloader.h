#ifndef QV_DATATABLESLOADER_H
#define QV_DATATABLESLOADER_H

#include <QString>
#include <QStringList>
#include <vector>

namespace qv {

// Reads back, from a given line on, a table written by DataTablesWriter with the same
// separators: quoted cells (doubled quotes, line breaks inside), and the decimal separator
// of numeric cells turned back into a point. The file is untrusted: the table comes back
// rectangular, as wide as its widest row, short rows filled with empty cells.
class DataTablesLoader
{
public:
    explicit DataTablesLoader(const QString& fileName, char dataDelim = ',', char decimalDelim = '.');

    // The rows from line firstLine (counted from 0) to the end of the file. False, with
    // rows emptied and errorString() set, when the file cannot be read.
    bool load(std::vector<QStringList>& rows, int firstLine);
    QString errorString() const { return _error; }

    // One text of rows (no line skipping), as load() splits it.
    std::vector<QStringList> parse(const QString& text) const;

private:
    QString _fileName;
    char _dataDelim;
    char _decimalDelim;
    QString _error;
};

} // namespace qv

#endif
