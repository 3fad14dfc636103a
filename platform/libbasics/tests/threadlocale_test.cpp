/*
 * Checks that a ThreadLocale scope gives only its own thread a decimal point and puts back the
 * locale found at its start, also when scopes nest. The tests call uselocale() with a null
 * argument to read the current locale without changing it.
 */
#include <libbasics/threadlocale.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <thread>

namespace {

std::string formatted(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

// A locale with a decimal comma, when the system has one installed.
locale_t commaLocale()
{
    // newlocale() gives null for a name that is not installed, so the next one is tried. The
    // caller must free the result.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
        if (locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr)))
            return l;
    return static_cast<locale_t>(nullptr);
}

TEST(ThreadLocale, ScopesNestAndRestoreTheThreadLocale)
{
    ASSERT_EQ(uselocale(static_cast<locale_t>(nullptr)), LC_GLOBAL_LOCALE);
    locale_t own = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    {
        qv::ThreadLocale outer;
        EXPECT_NE(uselocale(static_cast<locale_t>(nullptr)), LC_GLOBAL_LOCALE);
        EXPECT_STREQ(nl_langinfo(RADIXCHAR), ".");
        if (own) {
            uselocale(own);
            {
                qv::ThreadLocale inner;
                EXPECT_NE(uselocale(static_cast<locale_t>(nullptr)), own);
            }
            EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), own);
        }
    }
    // `outer` restores the global locale it saved, although `own` was current when it ended, so
    // `own` can now be freed.
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), LC_GLOBAL_LOCALE);
    if (own)
        freelocale(own);
}

TEST(ThreadLocale, OverridesACommaLocaleOfTheThreadOnly)
{
    locale_t comma = commaLocale();
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    const locale_t before = uselocale(comma);
    EXPECT_EQ(formatted(1.5), "1,50");
    std::string inScope, otherThread;
    {
        qv::ThreadLocale scope;
        inScope = formatted(1.5);
        // Joined inside the scope, so the new thread reads its radix character while this one is
        // under "C".
        std::thread([&] { otherThread = nl_langinfo(RADIXCHAR); }).join();
    }
    EXPECT_EQ(inScope, "1.50");
    EXPECT_EQ(formatted(1.5), "1,50");
    uselocale(before);
    freelocale(comma);
    EXPECT_EQ(otherThread, std::string(nl_langinfo(RADIXCHAR)));
}

} // namespace
