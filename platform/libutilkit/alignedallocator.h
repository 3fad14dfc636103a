#ifndef LIBUTILKIT_ALIGNEDALLOCATOR_H
#define LIBUTILKIT_ALIGNEDALLOCATOR_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace qv {

// Stateless allocator of blocks whose first element lies on an Alignment-byte boundary.
// A block for n elements is one operator new of n * sizeof(T) + Alignment bytes; the returned
// pointer is 1 to Alignment bytes past the start of that allocation (a start that is already
// aligned moves by a full Alignment) and the byte just before it holds that distance.
// Elements are neither constructed nor destroyed. Thread-safe (no state).
template <class T, std::size_t Alignment>
class AlignedAllocator
{
    static_assert(Alignment >= 1 && Alignment <= 128 && (Alignment & (Alignment - 1)) == 0,
                  "Alignment must be a power of two that one byte can hold");

public:
    typedef T value_type;
    template <class U>
    struct rebind
    {
        typedef AlignedAllocator<U, Alignment> other;
    };

    AlignedAllocator() noexcept = default;
    template <class U>
    AlignedAllocator(const AlignedAllocator<U, Alignment>&) noexcept
    {}

    // Throws std::bad_alloc when the block cannot be allocated, or std::bad_array_new_length
    // when n * sizeof(T) + Alignment does not fit in a size_t.
    T* allocate(std::size_t n)
    {
        if (n > (std::numeric_limits<std::size_t>::max() - Alignment) / sizeof(T))
            throw std::bad_array_new_length();
        return alignBlock(::operator new(n * sizeof(T) + Alignment));
    }

    // p: null, or a pointer returned by allocate of any AlignedAllocator with this Alignment.
    void deallocate(T* p, std::size_t = 0) noexcept
    {
        if (p)
            ::operator delete(blockStart(p));
    }

    // The aligned pointer inside a raw allocation of at least Alignment bytes beyond the
    // elements, with its distance stored in the byte before it.
    static T* alignBlock(void* raw) noexcept
    {
        unsigned char* start = static_cast<unsigned char*>(raw);
        const std::size_t distance = Alignment - reinterpret_cast<std::uintptr_t>(start) % Alignment;
        unsigned char* aligned = start + distance;
        aligned[-1] = static_cast<unsigned char>(distance);
        return reinterpret_cast<T*>(aligned);
    }

    // The start of the raw allocation behind an aligned pointer.
    static void* blockStart(T* p) noexcept
    {
        unsigned char* aligned = reinterpret_cast<unsigned char*>(p);
        return aligned - aligned[-1];
    }

    // The distance stored before an aligned pointer.
    static std::size_t storedDistance(const T* p) noexcept { return reinterpret_cast<const unsigned char*>(p)[-1]; }
};

template <class T, class U, std::size_t A>
bool operator==(const AlignedAllocator<T, A>&, const AlignedAllocator<U, A>&) noexcept
{
    return true;
}

template <class T, class U, std::size_t A>
bool operator!=(const AlignedAllocator<T, A>&, const AlignedAllocator<U, A>&) noexcept
{
    return false;
}

} // namespace qv

#endif
