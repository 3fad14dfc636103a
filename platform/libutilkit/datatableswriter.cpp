/*
 * Turns rows of cells into delimited UTF-8 lines and passes them to a SafeSave that is held from a
 * successful open() until close(). The order is open(), writeRow() for each row, then close(),
 * which commits the file. A failed write is remembered in _failed, so a later close() does not
 * commit a table that lacks a row.
 */
#include "datatableswriter.h"

#include <libbasics/safesave.h>

#include <QLocale>

namespace qv {

DataTablesWriter::DataTablesWriter(char dataDelim, char decimalDelim)
    : _dataDelim(dataDelim), _decimalDelim(decimalDelim)
{}

// Defined here because the header only declares SafeSave, and unique_ptr needs the complete type
// to delete it.
DataTablesWriter::~DataTablesWriter() = default;

bool DataTablesWriter::open(const QString& fileName)
{
    _file.reset(new SafeSave(fileName));
    _failed = false;
    if (!_file->open()) {
        _error = _file->errorString();
        _file.reset();
        return false;
    }
    return true;
}

QString DataTablesWriter::formatRow(const QStringList& cells) const
{
    const QChar delim = QChar::fromLatin1(_dataDelim);
    QStringList out;
    out.reserve(cells.size());
    for (QString cell : cells) {
        bool number = false;
        QLocale::c().toDouble(cell, &number);
        // This comes before the quoting test, so a separator that equals the delimiter is still
        // protected: with ',' for both, 1.5 is written as "1,5".
        if (number)
            cell.replace(QLatin1Char('.'), QChar::fromLatin1(_decimalDelim));
        if (cell.contains(delim) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\n')) ||
            cell.contains(QLatin1Char('\r'))) {
            cell.replace(QLatin1String("\""), QLatin1String("\"\""));
            cell = QLatin1Char('"') + cell + QLatin1Char('"');
        }
        out.append(cell);
    }
    return out.join(delim);
}

bool DataTablesWriter::writeRow(const QStringList& cells)
{
    if (!_file)
        return false;
    if (!_file->write((formatRow(cells) + QLatin1Char('\n')).toUtf8())) {
        _failed = true;
        _error = _file->errorString();
        return false;
    }
    return true;
}

bool DataTablesWriter::close()
{
    if (!_file)
        return false;
    const bool ok = !_failed && _file->commit();
    if (!ok && _error.isEmpty())
        _error = _file->errorString();
    _file.reset();
    return ok;
}

} // namespace qv
