/*
 * Checks the two things a BaseConfig tree depends on: keys bound to members by address, and
 * children registered by pointer. The first test assigns one record to another and then writes
 * through names to see which object changes. The second hangs a record under a plain root and
 * queries, resets and extends that tree.
 */
#include "testrecords.h"

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

namespace {

TEST(BaseConfig, AssignedCopyKeepsItsOwnBindings)
{
    TestRecord source, copy;
    ASSERT_TRUE(source.set(QStringLiteral("block_size"), 32));
    ASSERT_TRUE(source.set(QStringLiteral("unset"), 7));
    ASSERT_TRUE(source.inner.set(QStringLiteral("level"), 9));
    copy = source;
    EXPECT_EQ(copy._value_block_size, 32);
    EXPECT_EQ(copy._value_unset, 7);
    EXPECT_TRUE(copy.isSet(QStringLiteral("unset")));
    EXPECT_EQ(copy.inner._value_level, 9);

    ASSERT_TRUE(copy.set(QStringLiteral("block_size"), 128));
    // Reaches the child by path, so a copy whose child pointer still led to source.inner would
    // change the source's 9 to 1.
    ASSERT_TRUE(copy.findPathChild(QStringLiteral("inner"))->set(QStringLiteral("level"), 1));
    EXPECT_EQ(copy._value_block_size, 128);
    EXPECT_EQ(copy.inner._value_level, 1);
    EXPECT_EQ(source._value_block_size, 32);
    EXPECT_EQ(source.inner._value_level, 9);
    // Reading by name follows the source's own binding; 32 shows it was not moved to the copy,
    // which holds 128.
    int read = 0;
    ASSERT_TRUE(source.get(QStringLiteral("block_size"), read));
    EXPECT_EQ(read, 32);

    // Assignment also carries the unset state: the key set to 7 above becomes unset again.
    TestRecord fresh;
    copy = fresh;
    EXPECT_FALSE(copy.isSet(QStringLiteral("unset")));
    EXPECT_EQ(copy._value_block_size, 64);
}

TEST(BaseConfig, TreeQueriesWalkTheChildren)
{
    TestRecord record;
    qv::BaseConfig root;
    root.registerChildConfig(QStringLiteral("section"), &record);
    EXPECT_EQ(record.configName(), QStringLiteral("section"));
    EXPECT_EQ(root[0], &record);
    EXPECT_EQ(root[1], nullptr);
    EXPECT_EQ(root[-1], nullptr);
    EXPECT_EQ(root.findPathChild(QStringLiteral("section/inner")), &record.inner);
    EXPECT_EQ(root.findPathChild(QString()), &root);
    EXPECT_EQ(root.findPathChild(QStringLiteral("section/nowhere")), nullptr);
    EXPECT_EQ(root.findPathChildParent(QStringLiteral("section/inner/level")), &record.inner);
    EXPECT_EQ(root.findPathChildParent(QStringLiteral("section/block_size")), &record);
    EXPECT_EQ(root.findPathChildParent(QStringLiteral("missing/block_size")), nullptr);
    EXPECT_EQ(root.schemaVersion(), 0);

    EXPECT_FALSE(root.checkAllPropInit()); // "unset" and "offinq" have no default
    record.set(QStringLiteral("unset"), 1);
    record.setFromString(QStringLiteral("offinq"), QStringLiteral("ff"));
    EXPECT_TRUE(root.checkAllPropInit());
    record.inner.set(QStringLiteral("level"), 5);
    root.resetAll();
    // The level goes from 5 back to its default 3, so the reset reaches grandchildren of the root.
    EXPECT_EQ(record.inner._value_level, 3);
    EXPECT_FALSE(record.isSet(QStringLiteral("unset")));

    qv::LogCapture capture;
    root.registerChildConfig(QStringLiteral("null"), nullptr);
    EXPECT_TRUE(capture.contains(QStringLiteral("BADCONFIG")));
    // The null child is logged and not added, so the count stays at the one section.
    EXPECT_EQ(root.childCount(), 1);
}

} // namespace
