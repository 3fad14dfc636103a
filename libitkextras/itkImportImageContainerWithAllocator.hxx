/*
 * Routes an image container's memory through an allocator while still accepting imported new[]
 * blocks. AllocateElements records the block it hands out, and DeallocateManagedMemory uses that
 * record with the flag to choose how the held block is released.
 */
#ifndef LIBITKEXTRAS_ITKIMPORTIMAGECONTAINERWITHALLOCATOR_HXX
#define LIBITKEXTRAS_ITKIMPORTIMAGECONTAINERWITHALLOCATOR_HXX

#include <libitkextras/itkImportImageContainerWithAllocator.h>

#include <memory>

namespace itk {

template <typename TElementIdentifier, typename TElement, typename TAllocator>
ImportImageContainerWithAllocator<TElementIdentifier, TElement, TAllocator>::~ImportImageContainerWithAllocator()
{
    // Before the base destructor, which would delete[] an allocator block.
    DeallocateManagedMemory();
}

template <typename TElementIdentifier, typename TElement, typename TAllocator>
bool ImportImageContainerWithAllocator<TElementIdentifier, TElement, TAllocator>::_holdsFreshBlock() const
{
    const TElement* held = const_cast<Self*>(this)->GetImportPointer();
    return m_FreshBlock && held == m_FreshBlock;
}

template <typename TElementIdentifier, typename TElement, typename TAllocator>
bool ImportImageContainerWithAllocator<TElementIdentifier, TElement, TAllocator>::GetMemoryAllocatedByAllocator() const
{
    // The flag covers a held block after a newer one was handed out; the comparison covers a first
    // block installed without any release.
    return m_MemoryAllocatedByAllocator || _holdsFreshBlock();
}

template <typename TElementIdentifier, typename TElement, typename TAllocator>
TElement* ImportImageContainerWithAllocator<TElementIdentifier, TElement, TAllocator>::AllocateElements(
    ElementIdentifier size, bool UseDefaultConstructor) const
{
    TElement* data = nullptr;
    try {
        data = m_Allocator.allocate(static_cast<std::size_t>(size));
    } catch (...) {
        data = nullptr;
    }
    // Thrown before any member changes, so the held block and its record survive a failure.
    if (!data)
        throw MemoryAllocationError(__FILE__, __LINE__, "Failed to allocate memory for image.", ITK_LOCATION);
    // Value construction zeroes arithmetic elements; default construction leaves them unset.
    if (UseDefaultConstructor)
        std::uninitialized_value_construct_n(data, size);
    else
        std::uninitialized_default_construct_n(data, size);
    // A block returned earlier and installed since is the held one: remember that it is ours.
    if (_holdsFreshBlock())
        const_cast<Self*>(this)->m_MemoryAllocatedByAllocator = true;
    // Must follow the test above, which still needs the previous address.
    m_FreshBlock = data;
    return data;
}

// When block A grows into B, AllocateElements has already set the flag for A and recorded B. A
// then goes back to the allocator, and the flag stays true for B.
template <typename TElementIdentifier, typename TElement, typename TAllocator>
void ImportImageContainerWithAllocator<TElementIdentifier, TElement, TAllocator>::DeallocateManagedMemory()
{
    TElement* held = this->GetImportPointer();
    const bool heldFromAllocator = GetMemoryAllocatedByAllocator();
    // A block the container does not manage is left to its owner.
    if (held && this->GetContainerManageMemory()) {
        if (heldFromAllocator)
            m_Allocator.deallocate(held, static_cast<std::size_t>(this->Capacity()));
        else
            delete[] held;
    }
    Superclass::SetImportPointer(nullptr);
    this->SetCapacity(0);
    this->SetSize(0);
    // A fresh block that is not the released one is about to be installed by Reserve or Squeeze.
    m_MemoryAllocatedByAllocator = m_FreshBlock && m_FreshBlock != held;
    // Forgetting the address keeps a later import at the same address from passing for an
    // allocator block.
    if (!m_MemoryAllocatedByAllocator)
        m_FreshBlock = nullptr;
}

template <typename TElementIdentifier, typename TElement, typename TAllocator>
void ImportImageContainerWithAllocator<TElementIdentifier, TElement, TAllocator>::PrintSelf(std::ostream& os,
                                                                                            Indent indent) const
{
    Superclass::PrintSelf(os, indent);
}

} // namespace itk

#endif
