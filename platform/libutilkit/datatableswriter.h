#ifndef QV_DATATABLESWRITER_H
#define QV_DATATABLESWRITER_H

#include <QString>
#include <QStringList>
#include <memory>

namespace qv {

class SafeSave;

// Writes a table of text cells as delimited text (UTF-8, "\n" line ends). A cell that
// reads as a number has its decimal point replaced by the decimal separator; a cell that
// holds the column delimiter, a quote or a line break is quoted with doubled quotes.
// The table goes to a temporary in the target's folder and replaces the target only in
// close(); a writer destroyed without a successful close() leaves the target as it was.
class DataTablesWriter
{
public:
    DataTablesWriter(char dataDelim, char decimalDelim);
    ~DataTablesWriter();
    DataTablesWriter(const DataTablesWriter&) = delete;
    DataTablesWriter& operator=(const DataTablesWriter&) = delete;

    // False when the folder takes no new file.
    bool open(const QString& fileName);
    // False when the writer is not open or the row could not be written whole.
    bool writeRow(const QStringList& cells);
    // Moves the complete table into place; false (and the target untouched) on any failure.
    bool close();
    bool isOpen() const { return static_cast<bool>(_file); }
    QString errorString() const { return _error; }

    // One row as it is written, without line end.
    QString formatRow(const QStringList& cells) const;

private:
    char _dataDelim;
    char _decimalDelim;
    std::unique_ptr<SafeSave> _file;
    bool _failed = false;
    QString _error;
};

} // namespace qv

#endif
