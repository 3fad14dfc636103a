#ifndef LIBITKEXTRAS_ITKIMPORTIMAGECONTAINERWITHALLOCATOR_H
#define LIBITKEXTRAS_ITKIMPORTIMAGECONTAINERWITHALLOCATOR_H

#include <itkImportImageContainer.h>

#include <libutilkit/alignedallocator.h>

#include <type_traits>

namespace itk {

// An image pixel container whose blocks come from TAllocator (allocate(n) and deallocate(p, n)).
// Every block it allocates itself goes back through the allocator; a block installed with
// SetImportPointer(ptr, n, true) is a new[] block and is deleted as ITK does. Elements must be
// trivially destructible: they are never destroyed one by one.
template <typename TElementIdentifier, typename TElement, typename TAllocator>
class ITK_TEMPLATE_EXPORT ImportImageContainerWithAllocator : public ImportImageContainer<TElementIdentifier, TElement>
{
    static_assert(std::is_trivially_destructible<TElement>::value, "elements are released without destructors");

public:
    ITK_DISALLOW_COPY_AND_ASSIGN(ImportImageContainerWithAllocator);

    typedef ImportImageContainerWithAllocator Self;
    typedef ImportImageContainer<TElementIdentifier, TElement> Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;
    typedef TAllocator AllocatorType;
    typedef typename Superclass::ElementIdentifier ElementIdentifier;

    itkNewMacro(Self);
    itkTypeMacro(ImportImageContainerWithAllocator, ImportImageContainer);

    // True while the held buffer came from the allocator.
    bool GetMemoryAllocatedByAllocator() const;

protected:
    ImportImageContainerWithAllocator() = default;
    ~ImportImageContainerWithAllocator() override;

    // Throws MemoryAllocationError "Failed to allocate memory for image." when the allocator
    // fails, throws, or the byte count would overflow.
    TElement* AllocateElements(ElementIdentifier size, bool UseDefaultConstructor = false) const override;
    void DeallocateManagedMemory() override;

    // Only the base container's lines.
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    bool _holdsFreshBlock() const;

    mutable TAllocator m_Allocator;
    bool m_MemoryAllocatedByAllocator = false;
    // The block AllocateElements returned last: ITK's Reserve and Squeeze allocate the new block
    // before they release the old one, and a first Reserve installs it without releasing
    // anything, so the flag alone cannot follow the held block. Every block returned is
    // installed by the base right away.
    mutable TElement* m_FreshBlock = nullptr;
};

} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libitkextras/itkImportImageContainerWithAllocator.hxx>
#endif

#endif
