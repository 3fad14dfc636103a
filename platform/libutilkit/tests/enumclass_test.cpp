/*
 * Checks a wrapper that ties a plain enum to text names, using small local types that each supply
 * their own pairs through enumNames(). The EnumClass base turns those pairs into one table per
 * type, and the tests set a value by name, number or constructor, then read back its validity,
 * name and integer. An invalid value converts to one less than the smallest listed number, which
 * gives -1 for the tables that start at 0 and 4 for the one that starts at 5. The last test has
 * several threads race for the first use of a table to show that it is filled once.
 */
#include <libutilkit/enumclass.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct SolverMethod : qv::EnumClass<SolverMethod>
{
    enum Enum
    {
        Lsqr = 0,
        Lsmr = 1
    };
    SolverMethod(Enum e = Lsqr) : EnumClass(e) {}
    static qv::EnumClassNames enumNames() { return {{Lsqr, "Lsqr"}, {Lsmr, "Lsmr"}}; }
};

struct Regularization : qv::EnumClass<Regularization>
{
    enum Enum
    {
        NoRegularization = 0,
        APrioriVector = 1,
        APrioriMean = 2
    };
    Regularization(Enum e = NoRegularization) : EnumClass(e) {}
    static qv::EnumClassNames enumNames()
    {
        return {{NoRegularization, "NoRegularization"}, {APrioriVector, "APrioriVector"}, {APrioriMean, "APrioriMean"}};
    }
};

struct EstimationMethod : qv::EnumClass<EstimationMethod>
{
    enum Enum
    {
        GainOnly_LMS = 0,
        OffsetOnly_LMS = 1,
        Affine_IRLS_TLS = 2,
        Affine_LMS = 3
    };
    EstimationMethod(Enum e = GainOnly_LMS) : EnumClass(e) {}
    static qv::EnumClassNames enumNames()
    {
        return {{GainOnly_LMS, "GainOnly_LMS"},
                {OffsetOnly_LMS, "OffsetOnly_LMS"},
                {Affine_IRLS_TLS, "Affine_IRLS_TLS"},
                {Affine_LMS, "Affine_LMS"}};
    }
};

struct WorkerState : qv::EnumClass<WorkerState>
{
    enum Enum
    {
        Unactive = 0,
        FirstShot = 1,
        SecondShot = 2,
        Continuous = 3,
        ProbeMotion = 4
    };
    WorkerState(Enum e = Unactive) : EnumClass(e) {}
    static qv::EnumClassNames enumNames()
    {
        return {{Unactive, "Unactive"},
                {FirstShot, "FirstShot"},
                {SecondShot, "SecondShot"},
                {Continuous, "Continuous"},
                {ProbeMotion, "ProbeMotion"}};
    }
};

// Listed from 5 up, out of order, with a repeated value: the first pair of a value wins.
struct Shifted : qv::EnumClass<Shifted>
{
    enum Enum
    {
        Five = 5,
        Six = 6,
        Nine = 9
    };
    Shifted(Enum e = Five) : EnumClass(e) {}
    // Four pairs leave three map entries: 6 keeps "Six", and "Other" is dropped, so it can't be
    // looked up by name either. The smallest value, 5, is not the first pair, so the lower bound
    // has to come from the values and not from the listing order.
    static qv::EnumClassNames enumNames() { return {{Nine, "Nine"}, {Five, "Five"}, {Six, "Six"}, {Six, "Other"}}; }
};

TEST(EnumClass, FromStringIgnoresLetterCaseOnly)
{
    struct Case
    {
        QString name;
        int value;
        bool valid;
    };
    // Letter case is the only tolerance: a trailing space is not trimmed and the prefix "Lsm" does
    // not match "Lsmr".
    const Case solver[] = {
        {"Lsmr", 1, true}, {"lsmr", 1, true}, {"LSQR", 0, true}, {"Lsqr ", 0, false}, {"", 0, false}, {"Lsm", 0, false},
    };
    for (const Case& c : solver) {
        // Starts from a valid 1, so a failed lookup must overwrite the old value to reach the
        // expected -1; leaving the object untouched would fail here.
        SolverMethod m(SolverMethod::Lsmr);
        m.fromString(c.name);
        EXPECT_EQ(m.isValid(), c.valid) << c.name.toStdString();
        EXPECT_EQ(int(m), c.valid ? c.value : -1) << c.name.toStdString();
    }

    EstimationMethod e;
    e.fromString("affine_irls_tls");
    EXPECT_TRUE(e.isValid());
    EXPECT_EQ(int(e), 2);
    EXPECT_EQ(e.toString(), "Affine_IRLS_TLS");
}

TEST(EnumClass, UnlistedNumberKeepsTheValueButIsInvalid)
{
    Regularization r;
    // 7 has no pair, so the name is a null string and the integer conversion gives -1, not 7. The
    // same object becomes valid again once it is given a listed number.
    r.fromInt(7);
    EXPECT_FALSE(r.isValid());
    EXPECT_FALSE(bool(r));
    EXPECT_TRUE(r.toString().isNull());
    EXPECT_EQ(int(r), -1);

    r.fromInt(2);
    EXPECT_TRUE(r.isValid());
    EXPECT_EQ(r.toString(), "APrioriMean");
    EXPECT_EQ(int(r), 2);
}

TEST(EnumClass, ConstructedFromItsEnumHasItsName)
{
    const WorkerState s(WorkerState::Continuous);
    EXPECT_TRUE(s.isValid());
    EXPECT_TRUE(bool(s));
    EXPECT_EQ(s.toString(), "Continuous");
    EXPECT_EQ(int(s), 3);

    int branch = -1;
    // A class object in a switch needs exactly one implicit conversion to an integral or enum
    // type. Adding a second one, such as a bool conversion that is not explicit, would stop this
    // line from compiling.
    switch (s) {
    case WorkerState::Continuous: branch = 3; break;
    default: branch = 0; break;
    }
    EXPECT_EQ(branch, 3);
}

TEST(EnumClass, InvalidConvertsBelowTheSmallestListedValue)
{
    Shifted s;
    s.fromString("nine");
    EXPECT_EQ(int(s), 9);
    // 0 is not listed and the smallest listed value is 5, so the result is 5 - 1 = 4. A fixed -1
    // for invalid would fail here.
    s.fromInt(0);
    EXPECT_EQ(int(s), 4);
    s.fromString("Other");
    EXPECT_FALSE(s.isValid());
    EXPECT_EQ(Shifted::mGetValueMap().size(), 3u);
    EXPECT_EQ(Shifted::mGetValueMap().at(6), "Six");
}

TEST(EnumClass, ComparesByValue)
{
    const SolverMethod a(SolverMethod::Lsqr);
    const SolverMethod b(SolverMethod::Lsmr);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(b == SolverMethod::Lsmr);
    EXPECT_TRUE(SolverMethod::Lsqr == a);
    EXPECT_TRUE(a != SolverMethod::Lsmr);
    EXPECT_TRUE(b == 1);

    SolverMethod bad;
    // Shows that the order uses the converted value: the unlisted 4 counts as -1 and so sorts
    // below Lsqr (0), while a raw 4 would sort above it.
    bad.fromInt(4);
    EXPECT_TRUE(bad < a);
}

// A type of its own for the threading test, so that its table is still unfilled when the threads
// start and the count in fills begins at 0.
struct Threaded : qv::EnumClass<Threaded>
{
    enum Enum
    {
        A = 0
    };
    Threaded() : EnumClass(0) {}
    static std::atomic<int> fills;
    static qv::EnumClassNames enumNames()
    {
        ++fills;
        // Widen the race window of the first fill.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        qv::EnumClassNames names;
        static const char* const texts[] = {"N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7"};
        for (int i = 0; i < 8; ++i)
            names.emplace_back(i, texts[i]);
        return names;
    }
};
std::atomic<int> Threaded::fills(0);

TEST(EnumClass, FirstUseFromManyThreadsFillsTheTableOnce)
{
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m. The threads wait for it, so that they reach their first lookup at nearly the
    // same time instead of one by one as they are created.
    bool go = false;
    std::vector<QString> seen(6);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference, which holds because the threads are joined before those locals go
        // away.
        threads.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(m);
                // The predicate matters for a thread that gets here after notify_all(): it sees go
                // already set and passes, where a bare wait would block for good.
                cv.wait(lock, [&] { return go; });
            }
            Threaded e;
            e.fromString(QString("n%1").arg(t));
            // Each thread writes its own element of a vector sized beforehand, so no lock is
            // needed, and the elements are read only after the joins.
            seen[t] = e.toString();
        });
    }
    {
        std::lock_guard<std::mutex> lock(m);
        go = true;
    }
    cv.notify_all();
    for (auto& th : threads)
        th.join();

    EXPECT_EQ(Threaded::fills.load(), 1);
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(seen[t], QString("N%1").arg(t));
}

} // namespace
