/*
 * Checks that the destructor manager destroys its objects in ascending priority and refuses a
 * priority already taken, and that a singleton is built once under racing threads and throws when
 * used after destruction. The tests share one process-wide manager, so destroyAll() in one test
 * can also destroy singletons that others left there. Tracked objects log their names to a shared
 * list as they die, which makes the order visible. The exit test runs in a child process and reads
 * the order from stderr.
 */
#include <libbasics/singleton.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::vector<std::string>& destroyed()
{
    static std::vector<std::string> v;
    return v;
}

struct Tracked
{
    explicit Tracked(std::string n) : name(std::move(n)) {}
    ~Tracked() { destroyed().push_back(name); }
    std::string name;
};

std::atomic<int> g_built {0};

class Counted : public qv::SimpleSingleton<Counted>
{
public:
    Counted()
    {
        ++g_built;
        // Holds the constructor open for 20 ms, so that other threads ask for the instance while
        // it is still being built.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

class Once : public qv::SimpleSingleton<Once>
{};

TEST(DestructorMgr, DestroysInAscendingPriority)
{
    destroyed().clear();
    auto* mgr = qv::DestructorMgr::instance();
    // Priorities come in as -50, -90, -10 and must come out as -90, -50, -10, so plain
    // registration order would fail. The manager deletes these objects; the test must not.
    mgr->registerObject(-50, new Tracked("middle"));
    mgr->registerObject(-90, new Tracked("first"));
    mgr->registerObject(-10, new Tracked("last"));
    mgr->destroyAll();
    EXPECT_EQ(destroyed(), (std::vector<std::string> {"first", "middle", "last"}));
}

TEST(DestructorMgr, SamePriorityIsRefused)
{
    auto* mgr = qv::DestructorMgr::instance();
    Tracked* kept = new Tracked("kept");
    mgr->registerObject(-200, kept);
    // On the stack, so the manager must not keep it: a refused object stays the caller's. Its
    // destructor logs "refused" only when the test ends, after the list was compared with "kept".
    Tracked refused("refused");
    try {
        mgr->registerObject(-200, &refused);
        FAIL() << "no throw";
    } catch (const qv::CriticalException& e) {
        EXPECT_EQ(e.getMessage(),
                  QStringLiteral("Internal error: Registering 2 objects in destructor mgr with same priority."));
        EXPECT_EQ(e.getCode(), QStringLiteral("DESTRUCTORMGR_SAME_PRIORITY"));
        EXPECT_EQ(e.getOrigin(), qv::SOFTWARE);
        EXPECT_TRUE(e.getDetails().startsWith(QStringLiteral("Priority=[-200],objectTypeName=[")));
        EXPECT_TRUE(e.getDetails().contains(QStringLiteral("Tracked*")));
        EXPECT_FALSE(e.getLocation().isAvailable());
    }
    destroyed().clear();
    mgr->destroyAll();
    EXPECT_EQ(destroyed(), std::vector<std::string> {"kept"});
}

TEST(SimpleSingleton, ConcurrentFirstUseBuildsOne)
{
    std::vector<std::thread> threads;
    // Each thread writes its own element, so no lock is needed; the joins make the pointers
    // visible to the comparison.
    std::vector<Counted*> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = Counted::instance(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(g_built.load(), 1);
    for (auto* p : seen)
        EXPECT_EQ(p, seen[0]);
}

// A singleton whose constructor fills plain fields: a thread that gets the pointer before
// the construction is published would read them unset.
template <int N>
class Racer : public qv::SimpleSingleton<Racer<N>>
{
public:
    Racer()
    {
        ++built;
        for (int i = 0; i < kSize; ++i)
            values[i] = i * 7 + N;
        // Written last, after the array. With N = 3, values[2] is 2 * 7 + 3 = 17.
        ready = true;
    }
    static constexpr int kSize = 64;
    // Each N has its own counter, as a static member belongs to one instantiation.
    static inline std::atomic<int> built {0};
    int values[kSize];
    bool ready = false;
};

template <int N>
void raceFirstUse(int nbThreads)
{
    std::atomic<int> waiting {nbThreads};
    std::vector<Racer<N>*> seen(nbThreads, nullptr);
    // Threads only count mismatches here; the expectations run on the main thread after the joins.
    std::vector<int> wrong(nbThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < nbThreads; ++t) {
        threads.emplace_back([&, t] {
            // Start together so that the first calls overlap.
            --waiting;
            // The last thread to arrive brings the count to 0, which frees them all at once.
            while (waiting.load() > 0) {}
            Racer<N>* p = Racer<N>::instance();
            seen[t] = p;
            if (!p->ready)
                ++wrong[t];
            for (int i = 0; i < Racer<N>::kSize; ++i)
                if (p->values[i] != i * 7 + N)
                    ++wrong[t];
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Racer<N>::built.load(), 1) << "round " << N;
    for (int t = 0; t < nbThreads; ++t) {
        EXPECT_EQ(seen[t], seen[0]) << "round " << N << ", thread " << t;
        EXPECT_EQ(wrong[t], 0) << "round " << N << ", thread " << t;
    }
}

// The comma fold runs the rounds one after another, N = 0 to 23 for a sequence of 24.
template <int... N>
void raceRounds(std::integer_sequence<int, N...>, int nbThreads)
{
    (raceFirstUse<N>(nbThreads), ...);
}

TEST(SimpleSingleton, RacingFirstUseSeesOneConstructedObject)
{
    // One fresh singleton type per round: every round races on a first access.
    raceRounds(std::make_integer_sequence<int, 24>(), 16);
}

TEST(DestructorMgr, RacingFirstUseSeesOneManager)
{
    std::vector<qv::DestructorMgr*> seen(16, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&seen, t] { seen[t] = qv::DestructorMgr::instance(); });
    for (auto& t : threads)
        t.join();
    for (auto* p : seen)
        EXPECT_EQ(p, seen[0]);
}

TEST(SimpleSingleton, AccessAfterDestructionThrows)
{
    EXPECT_FALSE(Once::exists());
    Once* first = Once::instance();
    EXPECT_TRUE(Once::exists());
    EXPECT_EQ(Once::instance(), first);
    // `first` dangles from here on and must not be dereferenced.
    qv::DestructorMgr::instance()->destroyAll();
    EXPECT_FALSE(Once::exists());
    try {
        Once::instance();
        FAIL() << "no throw";
    } catch (const qv::CriticalException& e) {
        EXPECT_EQ(e.getMessage(), QStringLiteral("Internal error: trying to access a singleton after destruction."));
        EXPECT_EQ(e.getCode(), QStringLiteral("SINGLETON_ACCESS_AFTER_DESTRUCTION"));
        EXPECT_EQ(e.getDetails(), QStringLiteral("singletonName=[Once]"));
    }
    // Clears the destroyed state, without which the next instance() would throw again.
    Once::resetForTest();
    EXPECT_NO_THROW(Once::instance());
}

class Early : public qv::SimpleSingleton<Early>
{
public:
    ~Early() override { fprintf(stderr, "destroyed Early\n"); }
};
class Late : public qv::SimpleSingleton<Late>
{
public:
    ~Late() override { fprintf(stderr, "destroyed Late\n"); }
};

// Late is built first, yet Early must be destroyed first, because its priority was requested
// first.
TEST(SimpleSingletonDeathTest, DestroyedInPriorityOrderAtExit)
{
    // Named singletons have fixed priorities; others are ordered by first request.
    EXPECT_EXIT(
        {
            qv::DestructorPriority::get(QStringLiteral("Early"));
            qv::DestructorPriority::get(QStringLiteral("Late"));
            Late::instance();
            Early::instance();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "destroyed Early\ndestroyed Late");
}

} // namespace
