/*
 * Builds each batch of rows as CSV text in memory and hands it to a SafeSave, which close commits
 * or cancels. The order is open, any number of writes, then close; a failed write is remembered
 * and turns the close into a cancel.
 */
#include <libutilkit/csvwriter.h>

#include <libbasics/safesave.h>

#include <QByteArray>
#include <QFile>

namespace qv {

namespace {

void appendCsvCell(QByteArray& out, const std::string& cell, char separator)
{
    // Cells without special characters are copied as they are. A cell such as 5"x is wrapped and
    // its quote doubled, giving "5""x".
    if (cell.find_first_of(std::string {separator, '"', '\n', '\r'}) == std::string::npos) {
        out.append(cell.data(), static_cast<int>(cell.size()));
        return;
    }
    out.append('"');
    for (char c : cell) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

} // namespace

CSVWriter::CSVWriter() : _failed(false) {}

CSVWriter::~CSVWriter() = default;

bool CSVWriter::open(const std::string& path)
{
    // Drops a table that is still open without committing it.
    _file.reset();
    _failed = false;
    std::unique_ptr<SafeSave> file(new SafeSave(QFile::decodeName(QByteArray::fromStdString(path))));
    if (!file->open())
        return false;
    // Stored only after a successful open, so after a failed one write returns false.
    _file = std::move(file);
    return true;
}

bool CSVWriter::write(const std::vector<std::vector<std::string>>& rows, char separator)
{
    if (!_file || _failed)
        return false;
    QByteArray text;
    for (const auto& row : rows) {
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k > 0)
                text.append(separator);
            appendCsvCell(text, row[k], separator);
        }
        text.append('\n');
    }
    // One failure blocks all later writes, so a table with a gap is never committed.
    if (!_file->write(text))
        _failed = true;
    return !_failed;
}

bool CSVWriter::close()
{
    if (!_file)
        return true;
    bool ok = false;
    if (_failed)
        _file->cancel();
    else
        ok = _file->commit();
    // Clearing both members lets the same writer open another table.
    _file.reset();
    _failed = false;
    return ok;
}

} // namespace qv
