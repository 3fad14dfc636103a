#ifndef QV_CSVWRITER_H
#define QV_CSVWRITER_H

#include <memory>
#include <string>
#include <vector>

namespace qv {

class SafeSave;

// Writes tables of text cells as CSV: rows end with "\n"; a cell holding the separator, a
// quote or a line break is quoted, its quotes doubled. The text goes to a temporary beside
// the target and replaces it only in close(): a writer closed after a failure, or destroyed
// without close(), leaves the target as it was (no file when there was none). One thread.
class CSVWriter
{
public:
    CSVWriter();
    ~CSVWriter();
    CSVWriter(const CSVWriter&) = delete;
    CSVWriter& operator=(const CSVWriter&) = delete;

    // False when the target's folder takes no new file. path is in the local 8-bit encoding.
    bool open(const std::string& path);
    // Every row in order, cells joined by separator; false when not open or a write fell short.
    bool write(const std::vector<std::vector<std::string>>& rows, char separator);
    // Flushes and moves the table into place; false on any failure, earlier writes included.
    // Without an open file there is nothing to do and the result is true.
    bool close();

private:
    std::unique_ptr<SafeSave> _file;
    bool _failed;
};

} // namespace qv

#endif
