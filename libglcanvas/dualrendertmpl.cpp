/*
 * Joins two grabs into one picture, as QImage or as QPixmap. Both versions take the size and the
 * second position from layout(), fill the result with black, then place the grabs, so the two
 * results have the same geometry.
 */
#include <libglcanvas/dualrendertmpl.h>

#include <QPainter>
#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// Must equal the handle width set in the DualRender constructor, or grabs no longer match the
// screen.
const int handleWidth = 5;

// Size of the composite and the place of the second grab.
void layout(const QSize& first, const QSize& second, Qt::Orientation orientation, QSize& size, QPoint& secondAt)
{
    // Horizontal example: 300x200 and 100x150 give 405x200, with the second grab at (305, 0).
    if (orientation == Qt::Horizontal) {
        size = QSize(first.width() + second.width() + handleWidth, std::max(first.height(), second.height()));
        secondAt = QPoint(first.width() + handleWidth, 0);
    } else {
        size = QSize(std::max(first.width(), second.width()), first.height() + second.height() + handleWidth);
        secondAt = QPoint(0, first.height() + handleWidth);
    }
}

// Both images must have 4 bytes per pixel, and source must fit inside target at the given place,
// since nothing is clipped.
void copyRows(const QImage& source, QImage& target, const QPoint& at)
{
    const size_t bytes = static_cast<size_t>(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(target.scanLine(at.y() + y) + static_cast<size_t>(at.x()) * 4, source.constScanLine(y), bytes);
}

} // namespace

QImage composeDualGrab(const QImage& first, const QImage& second, Qt::Orientation orientation)
{
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    QSize size;
    QPoint secondAt;
    layout(a.size(), b.size(), orientation, size, secondAt);
    QImage out(size, QImage::Format_RGB32);
    // A null result, from an empty size or a failed allocation, has no rows to write to.
    if (out.isNull())
        return out;
    out.fill(qRgb(0, 0, 0));
    copyRows(a, out, QPoint(0, 0));
    copyRows(b, out, secondAt);
    return out;
}

QPixmap composeDualGrab(const QPixmap& first, const QPixmap& second, Qt::Orientation orientation)
{
    QSize size;
    QPoint secondAt;
    layout(first.size(), second.size(), orientation, size, secondAt);
    QPixmap out(size);
    if (out.isNull())
        return out;
    out.fill(Qt::black);
    QPainter painter(&out);
    painter.drawPixmap(0, 0, first);
    painter.drawPixmap(secondAt, second);
    return out;
}

} // namespace qv
