/*
 * Checks that exceptions carry their fields and dynamic type through throwing, cloning and
 * raising, and that origin names, iRound and qvAssert give fixed results. Handlers here catch by
 * base class, so what they read has to survive the copy that a throw or clone() makes.
 */
#include <libbasics/baseexception.h>
#include <libbasics/mathutil.h>
#include <libbasics/qvassert.h>

#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

#include <memory>

namespace {

// boost::throw_exception throws a copy, so the fields read in the handler come from that copy and
// a member left out of copying would show up here. The cast then shows that the caught object is
// still a RecoverableException behind the base reference.
TEST(BaseException, CopyKeepsEveryField)
{
    const qv::LocationInfo loc("file.cpp", "fn", 42);
    qv::IOFileException original(QStringLiteral("msg"), qv::FILESYSTEM, QStringLiteral("FR_OPEN"),
                                 QStringLiteral("details"), loc);
    try {
        boost::throw_exception(original);
    } catch (const qv::BaseException& e) {
        EXPECT_EQ(e.getMessage(), QStringLiteral("msg"));
        EXPECT_EQ(e.getOrigin(), qv::FILESYSTEM);
        EXPECT_EQ(e.getCode(), QStringLiteral("FR_OPEN"));
        EXPECT_EQ(e.getDetails(), QStringLiteral("details"));
        EXPECT_STREQ(e.getLocation().getFileName(), "file.cpp");
        EXPECT_STREQ(e.getLocation().getMethodName(), "fn");
        EXPECT_EQ(e.getLocation().getLineNumber(), 42);
        EXPECT_NE(dynamic_cast<const qv::RecoverableException*>(&e), nullptr);
        return;
    }
    FAIL() << "not caught as BaseException";
}

TEST(BaseException, DefaultLocationIsUnavailable)
{
    qv::CriticalException e(QStringLiteral("m"), qv::SOFTWARE, QStringLiteral("C"));
    EXPECT_FALSE(e.getLocation().isAvailable());
    EXPECT_TRUE(e.getDetails().isEmpty());
}

// Pins the numbers 0 and 7, so reordering the enumerators fails here. A value outside the
// enumeration, such as 99, must still give a printable name.
TEST(LogOrigin, NamesAndValues)
{
    EXPECT_EQ(qv::SOFTWARE, 0);
    EXPECT_EQ(qv::USEREVENT, 7);
    EXPECT_STREQ(qv::logOriginName(qv::IMPROCESS), "IMPROCESS");
    EXPECT_STREQ(qv::logOriginName(static_cast<qv::LogOrigin>(99)), "UNKNOWN");
}

// Halves go towards positive infinity, not away from zero: -2.5 gives -2, where std::round would
// give -3.
TEST(IRound, RoundsHalfUp)
{
    struct Case
    {
        double v;
        int expected;
    };
    const Case cases[] = {{0.5, 1}, {1.49, 1}, {-0.5, 0}, {-1.5, -1}, {-2.5, -2}, {-2.51, -3}, {2.5, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(qv::iRound(c.v), c.expected) << c.v;
    // This is the float just below one half. Adding 0.5f in float arithmetic would round the sum
    // up to 1 and give 1 instead of 0.
    EXPECT_EQ(qv::iRound(0.49999997f), 0);
}

TEST(QvAssert, ThrowsCriticalWithFormattedText)
{
    try {
        qvAssert(1 + 1 == 3, QStringLiteral("arithmetic"));
        // FAIL records a failure and returns; it throws nothing, so the handler below cannot
        // swallow it.
        FAIL() << "no throw";
    } catch (const qv::CriticalException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("ASSERT"));
        EXPECT_EQ(e.getOrigin(), qv::SOFTWARE);
        // TestBody is the method into which gtest puts the body of a test, so this is the function
        // name the macro sees.
        EXPECT_TRUE(e.getMessage().startsWith(
            QStringLiteral("qvAssert failed. Message : arithmetic. Function : TestBody. File : ")))
            << e.getMessage().toStdString();
        EXPECT_TRUE(e.getMessage().contains(QStringLiteral("exception_test.cpp#")));
    }
    EXPECT_NO_THROW(qvAssert(true, QStringLiteral("fine")));
}

} // namespace

namespace {

// Both calls go through the base class, so they give an InterruptException only if that class has
// its own clone() and raise(); the inherited ones would cut the object down to its base.
TEST(TransferableException, RaiseAndCloneKeepTheDynamicType)
{
    const qv::InterruptException original(QStringLiteral("Cancel"), qv::SOFTWARE, QStringLiteral("INTERRUPT"));
    const qv::TransferableException& base = original;
    std::unique_ptr<qv::TransferableException> copy(base.clone());
    ASSERT_NE(dynamic_cast<qv::InterruptException*>(copy.get()), nullptr);
    EXPECT_EQ(copy->msg(), QStringLiteral("Cancel"));
    EXPECT_EQ(copy->code(), QStringLiteral("INTERRUPT"));
    EXPECT_THROW(copy->raise(), qv::InterruptException);

    const qv::TransferableException plain(QStringLiteral("m"), qv::CONFIG, QStringLiteral("C"));
    std::unique_ptr<qv::TransferableException> plainCopy(plain.clone());
    // The handler for the derived class has to come first, because the one for
    // TransferableException would catch both kinds.
    try {
        plainCopy->raise();
    } catch (const qv::InterruptException&) {
        FAIL() << "a plain transferable exception raised as an interruption";
    } catch (const qv::TransferableException& e) {
        EXPECT_EQ(e.origin(), qv::CONFIG);
    }
}

} // namespace
