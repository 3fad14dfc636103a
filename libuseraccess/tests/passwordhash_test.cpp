/*
 * Checks password slots of the form $pbkdf2-sha256$count$salt$hash, which hash() builds and
 * verify() checks with the count and salt found in the slot. Text not recognised as such a slot is
 * compared as a clear password. The iteration count is static state shared by the whole process,
 * so tests that change it set the default again.
 */
#include <libuseraccess/passwordhash.h>

#include "usersfixture.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using qv::PasswordHash;

// The lowest accepted count keeps the tests quick; TearDown also runs after a failed assertion, so
// the low count does not reach later tests.
struct FastHashes : ::testing::Test
{
    void SetUp() override { PasswordHash::setIterations(PasswordHash::kMinIterations); }
    void TearDown() override { PasswordHash::setIterations(PasswordHash::kDefaultIterations); }
};

// Slots carry no '=' padding, and fromBase64 does not need it.
QByteArray unbase64(const QString& s) { return QByteArray::fromBase64(s.toLatin1()); }

TEST_F(FastHashes, SlotLayoutAndFreshSalt)
{
    const QString a = PasswordHash::hash(QStringLiteral("secret"));
    const QString b = PasswordHash::hash(QStringLiteral("secret"));
    // The same password gives different slots because each call draws its own salt.
    EXPECT_NE(a, b);
    const QStringList parts = a.split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 5);
    EXPECT_EQ(parts[1], QStringLiteral("pbkdf2-sha256"));
    EXPECT_EQ(parts[2], QStringLiteral("1000"));
    // 16 salt bytes are 128 bits, which at 6 bits a character take 22 characters; the 32 hash
    // bytes, 256 bits, take 43.
    EXPECT_EQ(parts[3].size(), 22);
    EXPECT_EQ(parts[4].size(), 43);
    EXPECT_FALSE(a.contains(QLatin1Char('=')));
    EXPECT_FALSE(PasswordHash::hasForbiddenChar(a));
    EXPECT_TRUE(PasswordHash::isHashed(a));
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("secret"), a));
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("secret"), b));
    EXPECT_FALSE(PasswordHash::verify(QStringLiteral("Secret"), a));
    EXPECT_FALSE(PasswordHash::verify(QString(), a));
}

TEST_F(FastHashes, StoredHashEqualsTheCommandLinePbkdf2)
{
    // The accented letter makes hash() and the command line agree on the bytes a password is
    // turned into, which plain ASCII would not test.
    const QString password = QStringLiteral("p\u00e9 w0rd");
    const QStringList parts = PasswordHash::hash(password).split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 5);
    const QByteArray salt = unbase64(parts[3]);
    ASSERT_EQ(salt.size(), 16);
    EXPECT_EQ(unbase64(parts[4]), qv::test::opensslPbkdf2(password, salt, 1000));
}

TEST_F(FastHashes, MalformedOrOutOfRangeSlotsNeverAccept)
{
    const QString good = PasswordHash::hash(QStringLiteral("pw"));
    const QStringList p = good.split(QLatin1Char('$'));
    auto withCount = [&](const QString& count) {
        return QStringLiteral("$pbkdf2-sha256$%1$%2$%3").arg(count, p[3], p[4]);
    };
    // "+1000" and "1e3" both name the count the hash was made with, so a lenient number parser
    // would accept them. The later cases shorten the salt to 20 characters, lengthen the hash, put
    // '*' in place of its last character, or change the number of fields.
    const QString cases[] = {
        withCount(QStringLiteral("999")),
        withCount(QStringLiteral("10000001")),
        withCount(QStringLiteral("-1000")),
        withCount(QStringLiteral("+1000")),
        withCount(QStringLiteral("1e3")),
        QStringLiteral("$pbkdf2-sha256$1000$%1$%2").arg(p[3].left(20), p[4]),
        QStringLiteral("$pbkdf2-sha256$1000$%1$%2").arg(p[3], p[4] + QStringLiteral("AA")),
        QStringLiteral("$pbkdf2-sha256$1000$%1$%2").arg(p[3], p[4].left(42) + QLatin1Char('*')),
        QStringLiteral("$pbkdf2-sha256$1000$%1").arg(p[3]),
        good + QStringLiteral("$x"),
    };
    // Shows that withCount() rebuilds a working slot, so the refusals of its other counts come
    // from the count.
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("pw"), withCount(QStringLiteral("1000"))));
    for (const QString& slot : cases)
        EXPECT_FALSE(PasswordHash::verify(QStringLiteral("pw"), slot)) << slot.toStdString();
}

TEST(PasswordHash, ClearSlotsOfOlderFilesCompareExactly)
{
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("secret"), QStringLiteral("secret")));
    EXPECT_FALSE(PasswordHash::verify(QStringLiteral("secret"), QStringLiteral("secre")));
    EXPECT_FALSE(PasswordHash::verify(QStringLiteral("secret "), QStringLiteral("secret")));
    // Another scheme name is not taken for a hash, even with the same layout.
    EXPECT_FALSE(PasswordHash::isHashed(QStringLiteral("$pbkdf2-sha1$1$a$b")));
}

TEST(PasswordHash, SeparatorsAndControlCharactersAreForbidden)
{
    // 0x7f and 0x85 are control characters too, which a test for values below 0x20 alone would
    // miss.
    const QString refused[] = {
        QStringLiteral("x:admin,dev"), QStringLiteral("a\nb"), QStringLiteral("a\rb"), QString::fromUtf16(u"a\0b", 3),
        QStringLiteral("a\tb"),        QString(QChar(0x7f)),   QString(QChar(0x85))};
    for (const QString& s : refused)
        EXPECT_TRUE(PasswordHash::hasForbiddenChar(s)) << s.toStdString();
    // '$' has to be allowed, since every hashed slot contains it.
    EXPECT_FALSE(PasswordHash::hasForbiddenChar(QStringLiteral("pass word-\u00e9$,;")));
}

TEST(PasswordHash, IterationCountIsClamped)
{
    // A count that is too low is raised to the minimum without an error.
    PasswordHash::setIterations(5);
    EXPECT_EQ(PasswordHash::iterations(), PasswordHash::kMinIterations);
    PasswordHash::setIterations(PasswordHash::kDefaultIterations);
    EXPECT_EQ(PasswordHash::iterations(), 600000);
}

} // namespace
