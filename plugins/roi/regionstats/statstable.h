#ifndef QV_STATSTABLE_H
#define QV_STATSTABLE_H

#include <QString>
#include <vector>

namespace qv {

// The statistics table: a grid of texts whose rows and columns can be hidden (exports
// skip them). Row 0 holds the titles, rows 1.. the frames. A cell outside the grid reads
// as a null string; writes outside it are ignored.
class StatsTable
{
public:
    StatsTable(int rows = 0, int cols = 0)
        : _rows(rows < 0 ? 0 : rows), _cols(cols < 0 ? 0 : cols), _cells(std::size_t(_rows) * std::size_t(_cols)),
          _hiddenRows(std::size_t(_rows), false), _hiddenCols(std::size_t(_cols), false)
    {}

    int numRows() const { return _rows; }
    int numCols() const { return _cols; }
    QString text(int r, int c) const { return inside(r, c) ? _cells[index(r, c)] : QString(); }
    void setText(int r, int c, const QString& t)
    {
        if (inside(r, c))
            _cells[index(r, c)] = t;
    }
    // The cell read as a number; 0 when it is not one.
    double number(int r, int c) const { return text(r, c).toDouble(); }

    void hideRow(int r) { setFlag(_hiddenRows, r, true); }
    void showRow(int r) { setFlag(_hiddenRows, r, false); }
    bool isRowHidden(int r) const { return r >= 0 && r < _rows && _hiddenRows[std::size_t(r)]; }
    void hideColumn(int c) { setFlag(_hiddenCols, c, true); }
    void showColumn(int c) { setFlag(_hiddenCols, c, false); }
    bool isColumnHidden(int c) const { return c >= 0 && c < _cols && _hiddenCols[std::size_t(c)]; }

private:
    bool inside(int r, int c) const { return r >= 0 && c >= 0 && r < _rows && c < _cols; }
    std::size_t index(int r, int c) const { return std::size_t(r) * std::size_t(_cols) + std::size_t(c); }
    static void setFlag(std::vector<bool>& flags, int i, bool on)
    {
        if (i >= 0 && std::size_t(i) < flags.size())
            flags[std::size_t(i)] = on;
    }

    int _rows;
    int _cols;
    std::vector<QString> _cells;
    std::vector<bool> _hiddenRows;
    std::vector<bool> _hiddenCols;
};

} // namespace qv

#endif
