/*
 * Reads a delimited text file into rows of equal width. load() takes the whole file into memory as
 * bytes, steps over the leading lines there, and hands the rest, decoded as UTF-8, to parse().
 * parse() is a character-by-character state machine whose state is local to the call, so it can
 * also be used without a file; only the error text of the last load() stays in the object.
 */
#include "datatablesloader.h"

#include <QFile>
#include <QLocale>

#include <algorithm>

namespace qv {

DataTablesLoader::DataTablesLoader(const QString& fileName, char dataDelim, char decimalDelim)
    : _fileName(fileName), _dataDelim(dataDelim), _decimalDelim(decimalDelim)
{}

bool DataTablesLoader::load(std::vector<QStringList>& rows, int firstLine)
{
    rows.clear();
    _error.clear();
    QFile file(_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        _error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        _error = file.errorString();
        return false;
    }
    int start = 0;
    // Counts physical lines, so a line break inside a quoted cell counts as well. When the file
    // has fewer lines, start stops at its end, parse() gets an empty text, and the result is no
    // rows but still true.
    for (int line = 0; line < firstLine && start < bytes.size(); ++line) {
        const int end = bytes.indexOf('\n', start);
        start = end < 0 ? bytes.size() : end + 1;
    }
    rows = parse(QString::fromUtf8(bytes.constData() + start, bytes.size() - start));
    return true;
}

std::vector<QStringList> DataTablesLoader::parse(const QString& text) const
{
    const QChar delim = QChar::fromLatin1(_dataDelim);
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    bool rowStarted = false;
    const auto endCell = [&]() {
        // The change is kept only if the result is a number: with ',' as decimal separator, 3,14
        // becomes 3.14, while a,b stays as it is.
        if (_decimalDelim != '.' && cell.contains(QChar::fromLatin1(_decimalDelim))) {
            QString point = cell;
            point.replace(QChar::fromLatin1(_decimalDelim), QLatin1Char('.'));
            bool number = false;
            QLocale::c().toDouble(point, &number);
            if (number)
                cell = point;
        }
        row.append(cell);
        cell.clear();
    };
    const auto endRow = [&]() {
        endCell();
        rows.push_back(row);
        row.clear();
        rowStarted = false;
    };
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one, so "a""b" gives a"b. Stepping over the second
                // quote keeps it from closing the cell.
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    cell.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell.append(c);
            }
            continue;
        }
        rowStarted = true;
        // A quote opens quoting only while the cell is still empty; in ab"c it is plain text.
        if (c == QLatin1Char('"') && cell.isEmpty())
            quoted = true;
        else if (c == delim)
            endCell();
        else if (c == QLatin1Char('\n'))
            endRow();
        else if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            continue;
        else
            cell.append(c);
    }
    // Keeps a last line that has no line break. After a final line break rowStarted is false, so
    // no extra row appears.
    if (rowStarted || quoted)
        endRow();

    int width = 0;
    for (const QStringList& r : rows)
        width = std::max(width, int(r.size()));
    for (QStringList& r : rows)
        while (r.size() < width)
            r.append(QString());
    return rows;
}

} // namespace qv
