/*
 * Holds the member bodies of the ring history, for inclusion where the template is instantiated.
 * Frames are rows of one flat buffer, with a parallel vector of tags whose length is the depth.
 * m_first is the oldest row, m_last the row the next push will write, and m_last equals m_first +
 * m_historySize modulo the depth. Pushing, popping and clearing move only these numbers around the
 * rows; the views turn them into at most two contiguous runs of rows, part 1 up to the buffer's
 * end and part 2 from row 0.
 */
#ifndef QV_LIBFIBREGAIN_VECTORIZEDDATAHISTORY_HXX
#define QV_LIBFIBREGAIN_VECTORIZEDDATAHISTORY_HXX

#include <libfibregain/vectorizeddatahistory.h>

namespace qv {

// The cast makes the multiplication run in size_t, which matters where unsigned long has only 32
// bits. Values and tags start at zero. Row numbers are 32-bit, so the depth must fit in that
// range.
template <class T, class A>
VectorizedDataHistory<T, A>::VectorizedDataHistory(unsigned long maximumHistoryDepth, unsigned long vectorizedDataSize)
    : m_width(vectorizedDataSize), m_cont(std::size_t(maximumHistoryDepth) * vectorizedDataSize),
      m_attrib(maximumHistoryDepth, A(0)), m_first(0), m_last(0), m_historySize(0)
{}

// Memberwise copying is enough: the vectors duplicate their contents, and the row numbers stay
// valid because the copy has the same layout.
template <class T, class A>
VectorizedDataHistory<T, A>::VectorizedDataHistory(const VectorizedDataHistory& other) = default;

template <class T, class A>
VectorizedDataHistory<T, A>::~VectorizedDataHistory()
{}

template <class T, class A>
void VectorizedDataHistory<T, A>::push_back(const T* begin, const T* end, A attr)
{
    // Two arguments select the template overload, so the cut to the row width and the depth-zero
    // exit apply here too.
    push_back(boost::make_iterator_range(begin, end), attr);
}

// Called after row m_last has been written, and only with a depth above zero.
template <class T, class A>
void VectorizedDataHistory<T, A>::_advance()
{
    const std::uint32_t depth = std::uint32_t(m_attrib.size());
    m_last = m_last + 1 == depth ? 0 : m_last + 1;
    // In a full ring the row just written held the oldest frame, so the next row becomes the
    // oldest. This relies on m_last having moved already: at depth 3, the fourth push writes row
    // 0, then m_last and m_first both become 1.
    if (m_historySize == depth)
        m_first = m_last;
    else
        ++m_historySize;
}

template <class T, class A>
void VectorizedDataHistory<T, A>::pop_back()
{
    // The count is unsigned and would wrap on an empty history. The popped values stay in their
    // row until the next push overwrites them.
    --m_historySize;
    m_last = m_last == 0 ? std::uint32_t(m_attrib.size()) - 1 : m_last - 1;
}

template <class T, class A>
void VectorizedDataHistory<T, A>::clear()
{
    // Rows keep their old contents, but with a count of 0 the column and tag views are empty.
    m_first = m_last = m_historySize = 0;
}

template <class T, class A>
std::size_t VectorizedDataHistory<T, A>::_row(unsigned long history_idx) const
{
    // One subtraction is enough, as m_first and history_idx are both below the depth and their sum
    // is below twice the depth. At depth 3 with m_first 2, position 2 gives 4 - 3 = row 1.
    std::size_t r = std::size_t(m_first) + history_idx;
    if (r >= m_attrib.size())
        r -= m_attrib.size();
    return r;
}

// Exclusive end of the run that starts at m_first. At depth 3 with m_first 2 and three frames, the
// sum 5 is capped to 3, so part 1 is row 2 alone.
template <class T, class A>
std::size_t VectorizedDataHistory<T, A>::_part1End() const
{
    return std::min<std::size_t>(m_attrib.size(), std::size_t(m_first) + m_historySize);
}

template <class T, class A>
std::size_t VectorizedDataHistory<T, A>::_part2End() const
{
    // What reaches beyond the buffer's end continues at row 0: in the same example 5 - 3 = 2, so
    // part 2 is rows 0 and 1.
    const std::size_t end = std::size_t(m_first) + m_historySize;
    return end > m_attrib.size() ? end - m_attrib.size() : 0;
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::Range VectorizedDataHistory<T, A>::vectorData(unsigned long history_idx)
{
    T* p = _rowData(_row(history_idx));
    return Range(p, p + m_width);
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::ConstRange VectorizedDataHistory<T, A>::vectorData(
    unsigned long history_idx) const
{
    const T* p = _rowData(_row(history_idx));
    return ConstRange(p, p + m_width);
}

// m_last is one past the newest row, so the newest is the row before it, or the final row when
// m_last is 0. Needs a stored frame; an empty history would still yield some row.
template <class T, class A>
typename VectorizedDataHistory<T, A>::Range VectorizedDataHistory<T, A>::lastVectorData()
{
    T* p = _rowData(m_last == 0 ? m_attrib.size() - 1 : m_last - 1);
    return Range(p, p + m_width);
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::ConstRange VectorizedDataHistory<T, A>::lastVectorData() const
{
    const T* p = _rowData(m_last == 0 ? m_attrib.size() - 1 : m_last - 1);
    return ConstRange(p, p + m_width);
}

// Does not look at the count either: on an empty history this is whatever row m_first holds.
template <class T, class A>
typename VectorizedDataHistory<T, A>::Range VectorizedDataHistory<T, A>::firstVectorData()
{
    T* p = _rowData(m_first);
    return Range(p, p + m_width);
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::ConstRange VectorizedDataHistory<T, A>::firstVectorData() const
{
    const T* p = _rowData(m_first);
    return ConstRange(p, p + m_width);
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::StridedRange VectorizedDataHistory<T, A>::valueHistoryPart1(
    unsigned long value_idx)
{
    // The iterators count rows from value_idx in row 0. With width 2, value 1 and m_first 1, the
    // first two elements sit at buffer offsets 3 and 5. value_idx must be below the width, or the
    // column slips into the following row.
    const std::ptrdiff_t stride = std::ptrdiff_t(m_width);
    T* base = m_cont.data() + value_idx;
    return StridedRange(StridedIterator<T>(base, m_first, stride),
                        StridedIterator<T>(base, std::ptrdiff_t(_part1End()), stride));
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::ConstStridedRange VectorizedDataHistory<T, A>::valueHistoryPart1(
    unsigned long value_idx) const
{
    const std::ptrdiff_t stride = std::ptrdiff_t(m_width);
    // Both ends of the range share this base, because the iterators compare by index alone.
    const T* base = m_cont.data() + value_idx;
    return ConstStridedRange(StridedIterator<const T>(base, m_first, stride),
                             StridedIterator<const T>(base, std::ptrdiff_t(_part1End()), stride));
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::StridedRange VectorizedDataHistory<T, A>::valueHistoryPart2(
    unsigned long value_idx)
{
    const std::ptrdiff_t stride = std::ptrdiff_t(m_width);
    T* base = m_cont.data() + value_idx;
    // Starts at row 0 whatever m_first is; when the frames do not wrap, both ends are 0 and the
    // range is empty.
    return StridedRange(StridedIterator<T>(base, 0, stride),
                        StridedIterator<T>(base, std::ptrdiff_t(_part2End()), stride));
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::ConstStridedRange VectorizedDataHistory<T, A>::valueHistoryPart2(
    unsigned long value_idx) const
{
    const std::ptrdiff_t stride = std::ptrdiff_t(m_width);
    const T* base = m_cont.data() + value_idx;
    return ConstStridedRange(StridedIterator<const T>(base, 0, stride),
                             StridedIterator<const T>(base, std::ptrdiff_t(_part2End()), stride));
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::ValueHistory VectorizedDataHistory<T, A>::valueHistory(
    unsigned long value_idx) const
{
    // The joined range keeps iterators rather than the two temporary ranges, so returning it is
    // fine. It gives read access only; writing to a column goes through the non-const parts.
    return boost::range::join(valueHistoryPart1(value_idx), valueHistoryPart2(value_idx));
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::AttribRange VectorizedDataHistory<T, A>::attributeHistoryPart1()
{
    // Tags are split at the same rows as values, so the n-th tag belongs to the n-th element of a
    // column.
    return AttribRange(m_attrib.begin() + m_first, m_attrib.begin() + _part1End());
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::ConstAttribRange VectorizedDataHistory<T, A>::attributeHistoryPart1() const
{
    return ConstAttribRange(m_attrib.cbegin() + m_first, m_attrib.cbegin() + _part1End());
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::AttribRange VectorizedDataHistory<T, A>::attributeHistoryPart2()
{
    return AttribRange(m_attrib.begin(), m_attrib.begin() + _part2End());
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::ConstAttribRange VectorizedDataHistory<T, A>::attributeHistoryPart2() const
{
    return ConstAttribRange(m_attrib.cbegin(), m_attrib.cbegin() + _part2End());
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::AttributeHistory VectorizedDataHistory<T, A>::attributeHistory()
{
    // Unlike valueHistory, the non-const form joins writable parts, so stored frames can be
    // retagged in one loop.
    return boost::range::join(attributeHistoryPart1(), attributeHistoryPart2());
}

template <class T, class A>
typename VectorizedDataHistory<T, A>::ConstAttributeHistory VectorizedDataHistory<T, A>::attributeHistory() const
{
    return boost::range::join(attributeHistoryPart1(), attributeHistoryPart2());
}

template <class T, class A>
A& VectorizedDataHistory<T, A>::attribute(unsigned long history_idx)
{
    // Uses the same position-to-row mapping as vectorData, which keeps a tag with its frame;
    // history_idx must be below historySize() to name a stored one.
    return m_attrib[_row(history_idx)];
}

template <class T, class A>
const A& VectorizedDataHistory<T, A>::attribute(unsigned long history_idx) const
{
    return m_attrib[_row(history_idx)];
}

} // namespace qv

#endif
