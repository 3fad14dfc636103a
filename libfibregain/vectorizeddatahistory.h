#ifndef QV_LIBFIBREGAIN_VECTORIZEDDATAHISTORY_H
#define QV_LIBFIBREGAIN_VECTORIZEDDATAHISTORY_H

#include <boost/iterator/iterator_facade.hpp>
#include <boost/range/begin.hpp>
#include <boost/range/end.hpp>
#include <boost/range/iterator_range.hpp>
#include <boost/range/join.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace qv {

// Tag of a frame of the float history.
enum HistoryAttribute : std::int32_t
{
    NormalFrame = 0,
    DiscardedFrame = 1,
    BkgFrame = 2,
    VirtualBkgFrame = 3
};

// Iterator over every stride-th element of a contiguous buffer (one column of a row-major
// matrix). It counts steps from a base pointer, so an end iterator never points outside
// the buffer.
template <class T>
class StridedIterator : public boost::iterator_facade<StridedIterator<T>, T, boost::random_access_traversal_tag>
{
public:
    StridedIterator() : m_base(nullptr), m_index(0), m_stride(1) {}
    StridedIterator(T* base, std::ptrdiff_t index, std::ptrdiff_t stride)
        : m_base(base), m_index(index), m_stride(stride)
    {}
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    StridedIterator(const StridedIterator<U>& other)
        : m_base(other.m_base), m_index(other.m_index), m_stride(other.m_stride)
    {}

private:
    friend class boost::iterator_core_access;
    template <class>
    friend class StridedIterator;

    T& dereference() const { return m_base[m_index * m_stride]; }
    template <class U>
    bool equal(const StridedIterator<U>& other) const
    {
        return m_index == other.m_index;
    }
    void increment() { ++m_index; }
    void decrement() { --m_index; }
    void advance(std::ptrdiff_t n) { m_index += n; }
    template <class U>
    std::ptrdiff_t distance_to(const StridedIterator<U>& other) const
    {
        return other.m_index - m_index;
    }

    T* m_base;
    std::ptrdiff_t m_index;
    std::ptrdiff_t m_stride;
};

// The last maximumHistoryDepth frames of a stream of vectorized frames (vectorizedDataSize
// values each), each with a tag A, in a ring allocated once at construction. Position 0
// is the oldest stored frame. Views read the ring in place; they stay valid until the
// next push_back, pop_back or clear. Positions, value indices and frame lengths are the
// caller's to keep in range. No locking: one writer, or concurrent readers only.
template <class T, class A>
class VectorizedDataHistory
{
public:
    typedef boost::iterator_range<T*> Range;
    typedef boost::iterator_range<const T*> ConstRange;
    typedef boost::iterator_range<StridedIterator<T>> StridedRange;
    typedef boost::iterator_range<StridedIterator<const T>> ConstStridedRange;
    typedef boost::range::joined_range<const ConstStridedRange, const ConstStridedRange> ValueHistory;
    typedef typename std::vector<A>::iterator AttribIterator;
    typedef typename std::vector<A>::const_iterator ConstAttribIterator;
    typedef boost::iterator_range<AttribIterator> AttribRange;
    typedef boost::iterator_range<ConstAttribIterator> ConstAttribRange;
    typedef boost::range::joined_range<const AttribRange, const AttribRange> AttributeHistory;
    typedef boost::range::joined_range<const ConstAttribRange, const ConstAttribRange> ConstAttributeHistory;

    VectorizedDataHistory(unsigned long maximumHistoryDepth, unsigned long vectorizedDataSize);
    VectorizedDataHistory(const VectorizedDataHistory& other);
    ~VectorizedDataHistory();

    // Appends one frame of vectorizedDataSize() values; a full history drops its oldest
    // frame. Lazily computed sequences are evaluated while they are copied.
    template <class Sequence>
    void push_back(const Sequence& vectorizedData, A attr);
    void push_back(const T* begin, const T* end, A attr);

    // Drops the newest frame; only on a non-empty history.
    void pop_back();
    // Empties the history; buffer and tags are kept.
    void clear();

    Range vectorData(unsigned long history_idx);
    ConstRange vectorData(unsigned long history_idx) const;
    Range lastVectorData();
    ConstRange lastVectorData() const;
    Range firstVectorData();
    ConstRange firstVectorData() const;

    // One value of every stored frame, oldest first: part 1 then part 2 of the ring.
    ValueHistory valueHistory(unsigned long value_idx) const;
    StridedRange valueHistoryPart1(unsigned long value_idx);
    ConstStridedRange valueHistoryPart1(unsigned long value_idx) const;
    StridedRange valueHistoryPart2(unsigned long value_idx);
    ConstStridedRange valueHistoryPart2(unsigned long value_idx) const;

    AttributeHistory attributeHistory();
    ConstAttributeHistory attributeHistory() const;
    AttribRange attributeHistoryPart1();
    ConstAttribRange attributeHistoryPart1() const;
    AttribRange attributeHistoryPart2();
    ConstAttribRange attributeHistoryPart2() const;
    A& attribute(unsigned long history_idx);
    const A& attribute(unsigned long history_idx) const;

    unsigned long historySize() const { return m_historySize; }
    unsigned long maximumHistoryDepth() const { return m_attrib.size(); }
    unsigned long vectorizedDataSize() const { return m_width; }

private:
    VectorizedDataHistory& operator=(const VectorizedDataHistory&) = delete;

    std::size_t _row(unsigned long history_idx) const;
    T* _rowData(std::size_t row) { return m_cont.data() + row * m_width; }
    const T* _rowData(std::size_t row) const { return m_cont.data() + row * m_width; }
    // Rows of part 1 and part 2: [m_first, end1) and [0, end2).
    std::size_t _part1End() const;
    std::size_t _part2End() const;
    void _advance();

    std::size_t m_width;
    std::vector<T> m_cont;
    std::vector<A> m_attrib;
    std::uint32_t m_first;
    std::uint32_t m_last;
    std::uint32_t m_historySize;
};

template <class T, class A>
template <class Sequence>
void VectorizedDataHistory<T, A>::push_back(const Sequence& vectorizedData, A attr)
{
    if (m_attrib.empty())
        return;
    // Never writes past the row: a longer sequence is cut, a shorter one leaves the rest
    // of the row as it was.
    T* dst = _rowData(m_last);
    T* const rowEnd = dst + m_width;
    for (auto it = boost::begin(vectorizedData); it != boost::end(vectorizedData) && dst != rowEnd; ++it)
        *dst++ = T(*it);
    m_attrib[m_last] = attr;
    _advance();
}

extern template class VectorizedDataHistory<float, HistoryAttribute>;
extern template class VectorizedDataHistory<unsigned char, int>;

} // namespace qv

#endif
