/*
 * Checks a newly built record and then its access by name. A table pairs key names with typed
 * defaults, and the same get call that other code would use reads them back; the second test
 * covers a refused type and the independence of an assigned copy.
 */
#include <libsettings/configautofluocheck.h>

#include <gtest/gtest.h>

#include <list>
#include <variant>
#include <vector>

namespace {

TEST(ConfigAutoFluoCheck, NewRecordHoldsTheSevenDefaults)
{
    struct Key
    {
        const char* name;
        // The alternative held here also states the key's type: 200 is an int, 0.5f a float.
        std::variant<int, float> value;
    };
    const std::vector<Key> keys = {
        {"check_interval", 0.5f},          {"window_size", 200},
        {"derivative_threshold", -0.1f},   {"min_nsamples", 60},
        {"model_estimation_interval", 10}, {"discontinuity_detection_threshold", 50.0f},
        {"max_failures_before_reset", 6},
    };
    qv::ConfigAutoFluoCheck c;
    std::list<QString> names;
    c.getList(names);
    EXPECT_EQ(names.size(), keys.size());
    for (const Key& k : keys) {
        const QString name = QString::fromLatin1(k.name);
        EXPECT_TRUE(c.isSet(name)) << k.name;
        std::visit(
            [&](auto expected) {
                // The variable takes the type of the expected value, which selects the matching
                // get.
                decltype(expected) read {};
                ASSERT_TRUE(c.get(name, read)) << k.name;
                EXPECT_EQ(read, expected) << k.name;
            },
            k.value);
    }
    EXPECT_EQ(c._value_window_size, 200);
    EXPECT_EQ(c._value_derivative_threshold, -0.1f);
}

TEST(ConfigAutoFluoCheck, KeysAreTypedAndCopiesIndependent)
{
    qv::ConfigAutoFluoCheck source;
    // An int 1 is refused for a float key; no conversion is made.
    EXPECT_FALSE(source.set(QStringLiteral("check_interval"), 1));
    EXPECT_TRUE(source.set(QStringLiteral("min_nsamples"), 20));
    qv::ConfigAutoFluoCheck copy;
    copy = source;
    EXPECT_EQ(copy._value_min_nsamples, 20);
    EXPECT_TRUE(copy.set(QStringLiteral("min_nsamples"), 30));
    EXPECT_EQ(source._value_min_nsamples, 20);
}

} // namespace
