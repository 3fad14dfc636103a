/*
 * Checks zip() over two and three vectors, for reading, writing through and empty input, and
 * unpacked() as an adapter for functions that take separate arguments.
 */
#include <libutilkit/zip.h>

#include <gtest/gtest.h>

#include <boost/range/adaptor/filtered.hpp>
#include <boost/range/adaptor/transformed.hpp>

#include <string>
#include <vector>

namespace {

TEST(Zip, WalksRangesInStepAsReferences)
{
    std::vector<int> a = {1, 2, 3};
    std::vector<double> b = {0.5, 1.5, 2.5};
    std::vector<std::string> seen;
    for (const auto& t : qv::zip(a, b))
        seen.push_back(std::to_string(boost::get<0>(t)) + ":" + std::to_string(boost::get<1>(t)));
    EXPECT_EQ(seen, (std::vector<std::string> {"1:0.500000", "2:1.500000", "3:2.500000"}));

    // The tuple is copied, but its elements are references, so the product lands in a.
    for (auto t : qv::zip(a, b))
        boost::get<0>(t) *= 10;
    EXPECT_EQ(a, (std::vector<int> {10, 20, 30}));
    EXPECT_EQ(boost::size(qv::zip(a, b)), 3);
}

TEST(Zip, EmptyRangesGiveAnEmptyView)
{
    std::vector<float> a, b, c;
    EXPECT_TRUE(qv::zip(a, b, c).empty());
}

TEST(Zip, UnpackedFormulaAndPredicateOverAZippedView)
{
    const std::vector<float> x = {1.f, 2.f, 3.f, 4.f};
    const std::vector<float> y = {2.f, 0.f, 9.f, 1.f};
    const std::vector<unsigned char> use = {1, 0, 1, 1};
    auto z = qv::zip(x, y, use);
    std::vector<float> out;
    // The filter comes first because the flag is gone after the transform. Row two has use 0 and
    // is dropped; the rest give 1*2 = 2, 3*9 = 27 and 4*1 = 4.
    for (float v :
         z | boost::adaptors::filtered(qv::unpacked([](float, float, unsigned char u) { return u != 0; })) |
             boost::adaptors::transformed(qv::unpacked([](float a, float b, unsigned char) { return a * b; })))
        out.push_back(v);
    EXPECT_EQ(out, (std::vector<float> {2.f, 27.f, 4.f}));
}

} // namespace
