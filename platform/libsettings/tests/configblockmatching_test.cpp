/*
 * Checks the block matching record along both of its access paths: by key name through BaseConfig,
 * and by direct member. One table of typed defaults drives the name path, and a vector in the same
 * order drives the member path, so a key bound to the wrong member shows up as a mismatch. The
 * other tests cover refused writes and the separation of an assigned copy from its source.
 */
#include <libsettings/configblockmatching.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <list>
#include <variant>
#include <vector>

namespace {

using Value = std::variant<int, float, bool>;

// A key name with its default. The literal's type picks the variant's alternative, so 64 means an
// int key, 0.5f a float key and true a bool key; writing 2 for 2.0f would make the typed read
// fail.
struct Key
{
    const char* name;
    Value value;
};

// The twenty keys in the record's member order, with their defaults.
const std::vector<Key> kDefaults = {
    {"block_size", 64},
    {"block_search_size", 112},
    {"corr_thresh1", 0.45f},
    {"corr_thresh2", 0.5f},
    {"corr_thresh3", 0.5f},
    {"trans_thresh", 1e10f},
    {"black_thresh_fix", 0.15f},
    {"black_thresh_mov", 0.15f},
    {"zero_background_detection_fix", true},
    {"zero_background_detection_mov", true},
    {"interscale_thresh", 0.5f},
    {"scale01", 2.0f},
    {"scale02", 1.0f},
    {"scale03", 0.0f},
    {"scale11", 2.0f},
    {"scale12", 1.0f},
    {"scale13", 0.0f},
    {"number_of_scales", 2},
    {"displacement_eps", 0.1f},
    {"cubic_spline_grid_size", 16},
};

TEST(ConfigBlockmatching, NewRecordHoldsTheTwentyDefaults)
{
    qv::ConfigBlockmatching c;
    std::list<QString> names;
    c.getList(names);
    // The sizes are compared first because the loop below visits the table's keys and would not
    // notice an extra key in the record.
    EXPECT_EQ(names.size(), kDefaults.size());
    for (const Key& k : kDefaults) {
        const QString name = QString::fromLatin1(k.name);
        EXPECT_TRUE(c.isSet(name)) << k.name;
        std::visit(
            [&](auto expected) {
                // Declared with the alternative's own type, so that get is called with the type
                // the key was registered with.
                decltype(expected) read {};
                ASSERT_TRUE(c.get(name, read)) << k.name;
                EXPECT_EQ(read, expected) << k.name;
            },
            k.value);
    }
    // Holds because all twenty keys have a default; a key without one would count as uninitialised
    // until it is set.
    EXPECT_TRUE(c.checkAllPropInit());

    // The members the filters read directly, in the same order.
    const std::vector<double> direct = {double(c._value_block_size),
                                        double(c._value_block_search_size),
                                        c._value_corr_thresh1,
                                        c._value_corr_thresh2,
                                        c._value_corr_thresh3,
                                        c._value_trans_thresh,
                                        c._value_black_thresh_fix,
                                        c._value_black_thresh_mov,
                                        double(c._value_zero_background_detection_fix),
                                        double(c._value_zero_background_detection_mov),
                                        c._value_interscale_thresh,
                                        c._value_scale01,
                                        c._value_scale02,
                                        c._value_scale03,
                                        c._value_scale11,
                                        c._value_scale12,
                                        c._value_scale13,
                                        double(c._value_number_of_scales),
                                        c._value_displacement_eps,
                                        double(c._value_cubic_spline_grid_size)};
    // Values without an exact binary form keep the f suffix: 0.45f widened to double is not equal
    // to the double 0.45, while 0.5 is the same in both types. The flags appear as 1 because they
    // were converted from true.
    const std::vector<double> expected = {64,  112, 0.45f, 0.5, 0.5, 1e10f, 0.15f, 0.15f, 1,    1,
                                          0.5, 2,   1,     0,   2,   1,     0,     2,     0.1f, 16};
    EXPECT_EQ(direct, expected);
}

TEST(ConfigBlockmatching, SetTakesOnlyTheKeysOwnType)
{
    // One attempted write and whether the record must take it. Both directions of the int and
    // float mismatch are listed, as well as bool against int and bool against float.
    struct Case
    {
        const char* name;
        Value value;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"trans_thresh", 5, false},
        {"trans_thresh", 5.0f, true},
        {"trans_thresh", true, false},
        {"block_size", 32, true},
        {"block_size", 32.0f, false},
        {"zero_background_detection_mov", false, true},
        {"zero_background_detection_mov", 0, false},
        {"number_of_scales", 3, true},
        {"no_such_key", 3, false},
    };
    for (const Case& k : cases) {
        qv::ConfigBlockmatching c;
        // A second new record gives the text to compare with after a refused write.
        qv::ConfigBlockmatching untouched;
        const QString name = QString::fromLatin1(k.name);
        // The visit passes the value on with its exact type, which decides the overload of set: 5
        // goes in as an int and is refused by the float key trans_thresh, 5.0f is taken.
        const bool done = std::visit([&](auto v) { return c.set(name, v); }, k.value);
        EXPECT_EQ(done, k.accepted) << k.name;
        if (k.accepted) {
            std::visit(
                [&](auto v) {
                    decltype(v) read {};
                    ASSERT_TRUE(c.get(name, read));
                    EXPECT_EQ(read, v) << k.name;
                },
                k.value);
        } else {
            // The recap text of the whole record is compared, so a refused write that changed some
            // other key would be seen too.
            EXPECT_EQ(c.getRecapString(), untouched.getRecapString()) << k.name;
        }
    }
    // The capture must exist before the call whose log entry it is to hold.
    qv::LogCapture capture;
    qv::ConfigBlockmatching c;
    EXPECT_FALSE(c.set(QStringLiteral("no_such_key"), 1));
    EXPECT_TRUE(capture.contains(QStringLiteral("BADPROPERTY")));
}

TEST(ConfigBlockmatching, CopyChangedByNameLeavesItsSourceUnchanged)
{
    qv::ConfigBlockmatching source;
    ASSERT_TRUE(source.set(QStringLiteral("block_size"), 32));
    ASSERT_TRUE(source.set(QStringLiteral("corr_thresh2"), 0.7f));
    qv::ConfigBlockmatching copy;
    copy = source;
    EXPECT_EQ(copy._value_block_size, 32);
    EXPECT_EQ(copy._value_corr_thresh2, 0.7f);
    // Equal recap texts extend the check from the two changed keys to the rest of the record.
    EXPECT_EQ(copy.getRecapString(), source.getRecapString());

    // From here on the writes go by name, through the bindings of the copy. Had the assignment
    // copied the addresses, 128 would land in the source and its 32 would be lost.
    ASSERT_TRUE(copy.set(QStringLiteral("block_size"), 128));
    ASSERT_TRUE(copy.set(QStringLiteral("zero_background_detection_fix"), false));
    ASSERT_TRUE(copy.set(QStringLiteral("number_of_scales"), 3));
    EXPECT_EQ(copy._value_block_size, 128);
    EXPECT_FALSE(copy._value_zero_background_detection_fix);
    EXPECT_EQ(source._value_block_size, 32);
    EXPECT_TRUE(source._value_zero_background_detection_fix);
    EXPECT_EQ(source._value_number_of_scales, 2);

    // Resetting the copy restores the defaults it copied, not the source's values.
    copy.resetAll();
    // The copy goes from 128 to the default 64, not to the 32 it was assigned.
    EXPECT_EQ(copy._value_block_size, 64);
    EXPECT_EQ(source._value_block_size, 32);
}

} // namespace
