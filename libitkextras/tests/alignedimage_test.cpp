// Aligned blocks: where the pointer lands, where its block starts, and that every block the
// container or image allocates goes back through the allocator.

#include <libitkextras/itkAlignedImage.h>
#include <libutilkit/alignedallocator.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>

namespace alignedtest {

typedef qv::AlignedAllocator<double, 16> Aligned16;

// Counts and records the blocks of the real allocator.
struct Ledger
{
    // Blocks handed out and not yet returned; empty at the end of a test means that nothing
    // leaked.
    std::set<double*> live;
    int allocations = 0;
    int releases = 0;
};
// Global so that every CountingAllocator instance reports to the same counts. A test that reads it
// must reset it first.
Ledger ledger;

struct CountingAllocator
{
    double* allocate(std::size_t n)
    {
        double* p = Aligned16().allocate(n);
        ledger.live.insert(p);
        ++ledger.allocations;
        return p;
    }
    void deallocate(double* p, std::size_t n)
    {
        // erase() returns 0 for a pointer that allocate() did not return or that was already
        // released, so a foreign block and a double release both fail here.
        EXPECT_EQ(ledger.live.erase(p), 1u) << "a block the allocator did not make";
        ++ledger.releases;
        Aligned16().deallocate(p, n);
    }
};

typedef itk::ImportImageContainerWithAllocator<itk::SizeValueType, double, CountingAllocator> CountingContainer;

bool aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

TEST(AlignedAllocator, PointerAndStoredDistance)
{
    // Aligned itself, so each offset below is also the misalignment of the block start. The
    // furthest pointer lands at 16 + 16 = 32, well within the array.
    alignas(16) unsigned char raw[64];
    struct Case
    {
        std::size_t offset;
        std::size_t expectedDistance;
    };
    // The pointer moves to the next multiple of 16 strictly after the start: offset 1 moves by 15,
    // while the aligned offsets 0 and 16 move by a full 16. The distance is therefore 1 to 16 and
    // never 0.
    for (const Case& c : {Case {0, 16}, Case {1, 15}, Case {8, 8}, Case {15, 1}, Case {16, 16}}) {
        double* p = Aligned16::alignBlock(raw + c.offset);
        EXPECT_EQ(reinterpret_cast<unsigned char*>(p), raw + c.offset + c.expectedDistance) << c.offset;
        EXPECT_TRUE(aligned16(p));
        EXPECT_EQ(Aligned16::storedDistance(p), c.expectedDistance) << c.offset;
        EXPECT_EQ(Aligned16::blockStart(p), raw + c.offset) << c.offset;
    }
}

TEST(AlignedAllocator, AllocatesAlignedAndRefusesOverflow)
{
    Aligned16 allocator;
    // A request for 0 elements must also give an aligned pointer that can be released.
    for (std::size_t n : {0u, 1u, 3u, 1000u}) {
        double* p = allocator.allocate(n);
        EXPECT_TRUE(aligned16(p));
        EXPECT_GE(Aligned16::storedDistance(p), 1u);
        EXPECT_LE(Aligned16::storedDistance(p), 16u);
        allocator.deallocate(p, n);
    }
    // With a 64-bit size_t, huge * 8 is 2^64 - 8 and still fits; adding the bytes needed for
    // alignment is what overflows. A check of the product alone would miss this case.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / sizeof(double);
    EXPECT_THROW(allocator.allocate(huge), std::bad_array_new_length);
    allocator.deallocate(nullptr, 0);
}

TEST(ImportImageContainerWithAllocator, GrowthAndReleaseGoThroughTheAllocator)
{
    ledger = Ledger();
    {
        CountingContainer::Pointer container = CountingContainer::New();
        container->Reserve(4);
        ASSERT_EQ(ledger.allocations, 1);
        EXPECT_TRUE(container->GetMemoryAllocatedByAllocator());
        for (int i = 0; i < 4; ++i)
            (*container)[i] = i + 0.5;
        double* first = container->GetBufferPointer();

        // Growth needs the old and the new block at the same time to carry the four values over,
        // so the two addresses must differ and exactly one release follows.
        container->Reserve(10);
        EXPECT_EQ(ledger.allocations, 2);
        EXPECT_EQ(ledger.releases, 1);
        EXPECT_EQ(ledger.live.count(first), 0u);
        EXPECT_NE(container->GetBufferPointer(), first);
        EXPECT_TRUE(container->GetMemoryAllocatedByAllocator());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ((*container)[i], i + 0.5);

        // Shrinking to 3 and squeezing together cost one new block and one release, and element 2
        // keeps its value 2 + 0.5.
        container->Reserve(3);
        container->Squeeze();
        EXPECT_EQ(ledger.allocations, 3);
        EXPECT_EQ(ledger.releases, 2);
        EXPECT_EQ((*container)[2], 2.5);
        EXPECT_EQ(ledger.live.count(container->GetBufferPointer()), 1u);
    }
    // The container died with the scope above, which returns the third and last block.
    EXPECT_EQ(ledger.releases, 3);
    EXPECT_TRUE(ledger.live.empty());
}

TEST(ImportImageContainerWithAllocator, ImportedBlocksAreNotTheAllocators)
{
    ledger = Ledger();
    CountingContainer::Pointer container = CountingContainer::New();
    container->Reserve(4);
    // A new[] block handed over replaces the allocator's block, which goes back to it.
    container->SetImportPointer(new double[6](), 6, true);
    EXPECT_EQ(ledger.releases, 1);
    EXPECT_FALSE(container->GetMemoryAllocatedByAllocator());
    // Growing from the imported block: it is deleted, not given to the allocator.
    container->Reserve(12);
    // The two allocations are Reserve(4) and Reserve(12). The release count stays at 1 because the
    // new[] block never came from the allocator.
    EXPECT_EQ(ledger.allocations, 2);
    EXPECT_EQ(ledger.releases, 1);
    EXPECT_TRUE(container->GetMemoryAllocatedByAllocator());
    container->Initialize();
    EXPECT_EQ(ledger.releases, 2);
    EXPECT_TRUE(ledger.live.empty());
    EXPECT_EQ(container->GetBufferPointer(), nullptr);
    EXPECT_EQ(container->Capacity(), 0u);
}

TEST(ImportImageContainerWithAllocator, UnallocatableSizeThrowsTheMemoryError)
{
    typedef itk::ImportImageContainerWithAllocator<itk::SizeValueType, double, Aligned16> Container;
    Container::Pointer container = Container::New();
    container->Reserve(2);
    try {
        // This many 8-byte elements exceed the address range, so the request fails without using
        // memory. The container must report ITK's own exception type and keep its two elements.
        container->Reserve(std::numeric_limits<itk::SizeValueType>::max() / 4);
        FAIL() << "no exception";
    } catch (const itk::MemoryAllocationError& e) {
        EXPECT_STREQ(e.GetDescription(), "Failed to allocate memory for image.");
    }
    EXPECT_EQ(container->Size(), 2u);
    EXPECT_STREQ(container->GetNameOfClass(), "ImportImageContainerWithAllocator");
}

TEST(AlignedImage, BufferIsAlignedAndStaysAllocatorBacked)
{
    typedef itk::AlignedImage<double, 2, 16> Image;
    Image::Pointer image = Image::New();
    EXPECT_STREQ(image->GetNameOfClass(), "AlignedImage");
    itk::ImageRegion<2> region;
    region.SetSize(0, 7);
    region.SetSize(1, 3);
    image->SetRegions(region);
    image->Allocate(true);
    EXPECT_TRUE(aligned16(image->GetBufferPointer()));
    // Index 20 is the last of the 7 x 3 pixels, so the zero fill requested by Allocate(true)
    // reached the end.
    EXPECT_EQ(image->GetBufferPointer()[20], 0.0);
    auto* container = dynamic_cast<Image::AlignedPixelContainer*>(image->GetPixelContainer());
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->GetMemoryAllocatedByAllocator());

    const itk::ModifiedTimeType before = image->GetMTime();
    image->Initialize();
    EXPECT_GT(image->GetMTime(), before);
    EXPECT_EQ(image->GetBufferPointer(), nullptr);
    // Initialize() has to leave a container of the aligned type behind; with a plain one the next
    // Allocate() would lose the alignment guarantee.
    ASSERT_NE(dynamic_cast<Image::AlignedPixelContainer*>(image->GetPixelContainer()), nullptr);
    region.SetSize(0, 9);
    image->SetRegions(region);
    image->Allocate();
    EXPECT_TRUE(aligned16(image->GetBufferPointer()));

    // Asked for through the base class, the copy must still be an AlignedImage.
    itk::LightObject::Pointer another = image->CreateAnother();
    EXPECT_NE(dynamic_cast<Image*>(another.GetPointer()), nullptr);
}

} // namespace alignedtest
