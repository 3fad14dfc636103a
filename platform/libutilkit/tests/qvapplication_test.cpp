/*
 * Checks that an exception thrown while Qt delivers an event reaches the owner of the code that
 * failed, through routes registered with QvApplicationSupport. The usual path is: register a route
 * under an object's address, run code under a ScopedOwner or inside a claimed receiver, let the
 * event loop deliver what that code started, then see which taker was called. Takers write into
 * counters and Taken values on the test's stack by reference, so routes are removed before those
 * go. An exception that comes out of the delivery call itself is the sign that nobody owned it.
 * The application and its queue of posted events are shared, so the tables of cases that deliver
 * events flush that queue before each case.
 */
#include <libutilkit/qvapplication.h>

#include "qstringprint.h"
#include "scripteddialogs.h"

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using qv::QvApplicationSupport;

// Throws from every user event it handles.
class ThrowingObject : public QObject
{
protected:
    // Types other than User go to QObject, so events Qt sends the object for its own reasons do
    // not throw and do not upset the counts.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("handler failed");
        return QObject::event(e);
    }
};

// Adds and removes routes of its own on a thread of its own until stopped (at the latest
// when it goes away, so that a failing check never leaves it running).
class RouteChurn
{
public:
    // The thread starts in the initialiser list, so routes may already be changing when the
    // constructor returns.
    RouteChurn()
        : _thread([this] {
              // Just the addresses matter, as sixteen distinct route keys; the values are never
              // set or read.
              int keys[16];
              while (!_stop) {
                  // All sixteen are added before the first is removed, so the set of routes grows
                  // and shrinks around whatever the test has registered.
                  for (int& k : keys)
                      QvApplicationSupport::addExceptionRoute(
                          &k, [](QObject*) { return QvApplicationSupport::ExceptionTaker(); });
                  // A started round always removes its keys before _stop is looked at again, so no
                  // address of this array stays registered once the thread ends.
                  for (int& k : keys)
                      QvApplicationSupport::removeExceptionRoute(&k);
                  // Counted after the removals: 200 rounds mean 3200 routes added and 3200
                  // removed.
                  ++_rounds;
              }
          })
    {}
    ~RouteChurn() { stop(); }
    // May be called twice, as the test does before the destructor: after the first join the thread
    // is no longer joinable and the second call does nothing more.
    void stop()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }
    int rounds() const { return _rounds; }

private:
    std::atomic<bool> _stop {false};
    std::atomic<int> _rounds {0};
    // Declared last so that it is initialised last: its loop reads _stop and counts in _rounds as
    // soon as it starts.
    std::thread _thread;
};

TEST(ExceptionRoutes, RoutesChangedOnAnotherThreadWhileNotifyRoutesLeaveEachExceptionWithItsRoute)
{
    qv::test::ensureGuiApplication();
    ThrowingObject receiver;
    int taken = 0;
    // Claims this one receiver; for others the taker stays empty, which means the route does not
    // want the exception.
    QvApplicationSupport::addExceptionRoute(&receiver, [&](QObject* r) {
        QvApplicationSupport::ExceptionTaker taker;
        if (r == &receiver)
            taker = [&](QEvent::Type) { ++taken; };
        return taker;
    });
    int sent = 0;
    {
        RouteChurn churn;
        // Both sides go on until each has done a good share of work, within a bound.
        const QDeadlineTimer deadline(60000);
        // The || keeps events going while either side is short: with 20000 sent and 150 rounds
        // done, sending goes on. So sent may end well above 20000, and the checks compare with
        // sent itself.
        while ((sent < 20000 || churn.rounds() < 200) && !deadline.hasExpired()) {
            QEvent e(QEvent::User);
            QCoreApplication::sendEvent(&receiver, &e);
            // Reached just when the exception was taken: sendEvent delivers at once, and an
            // exception that got past the route would leave the loop here.
            ++sent;
        }
        // Joins the thread, so the number of rounds checked next is final.
        churn.stop();
        EXPECT_GE(churn.rounds(), 200);
    }
    QvApplicationSupport::removeExceptionRoute(&receiver);
    EXPECT_EQ(taken, sent);

    // A removed route takes nothing more: the exception goes on to the test.
    QEvent e(QEvent::User);
    // The same receiver and type of event as in the loop; the removed route is the one difference,
    // so it alone explains that the exception now comes out.
    EXPECT_THROW(QCoreApplication::sendEvent(&receiver, &e), std::runtime_error);
    EXPECT_EQ(taken, sent);
}

// What a route's taker was given: the event's type and the exception's text.
struct Taken
{
    int count = 0;
    // Stays None until a taker runs. A zero-delay timer or queued call is expected to give
    // MetaCall, a timer with a delay gives Timer.
    QEvent::Type type = QEvent::None;
    QString text;
    bool onGuiThread = false;
};

// Keeps a reference to its argument, so the Taken must outlive each copy of the taker, including
// those held for timers that have not fired yet.
QvApplicationSupport::ExceptionTaker recordingTaker(Taken& taken)
{
    return QvApplicationSupport::failureTaker([&taken](QEvent::Type type, const std::exception* e) {
        ++taken.count;
        taken.type = type;
        // A null exception pointer is recorded as an empty text instead of being read.
        taken.text = e ? QString::fromLocal8Bit(e->what()) : QString();
        // The application object lives on the GUI thread, so its thread is what the current one is
        // compared with.
        taken.onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
}

// Delivers the events posted so far, and those they post in turn, a bounded number of times.
void deliverPosted(const std::function<bool()>& done)
{
    // The condition is tested before each pass, so nothing is delivered once it holds. One that
    // never holds gives 20 passes, unless an exception comes out of a pass and ends the loop.
    for (int pass = 0; pass < 20 && !done(); ++pass)
        QCoreApplication::sendPostedEvents();
}

// Runs its code as it handles an event of type QEvent::User.
struct UserEventRunner : QObject
{
    // Must be set before a User event is sent: calling an empty std::function throws
    // std::bad_function_call, which would look like a failure of the code under test.
    std::function<void()> code;
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        code();
        return true;
    }
};

// Each owned case starts a failing timer in a different way, and the failure must reach the
// route's taker exactly once. The second table turns this round: there the exception must come out
// of the delivery, with the route's taker never called.
TEST(ExceptionRoutes, AZeroDelayTimerWithoutAContextObjectBelongsToTheOwnerOfTheCodeThatStartedIt)
{
    qv::test::ensureGuiApplication();
    auto fails = [] { throw std::runtime_error("zero timer failed"); };
    // Code run as the owner of a route: inside a scoped owner, or while a receiver the route
    // claims handles an event.
    using Owned = std::function<void(const std::function<void()>& code)>;
    // Plays two parts: it is the key that routes and scoped owners are registered with, and the
    // receiver that the route claims.
    UserEventRunner claimed;
    // Works in two steps: given a taker, it returns a function that runs code under it. The scope
    // ends when that function returns, so a timer started by the code normally fires with no scope
    // left, and its owner has to be known from when it was started.
    auto inScope = [&claimed](const QvApplicationSupport::ExceptionTaker& taker) {
        return [&claimed, taker](const std::function<void()>& code) {
            // The taker was copied into the returned function, so the scope does not depend on how
            // long the factory's argument lives.
            const QvApplicationSupport::ScopedOwner scope(&claimed, taker);
            code();
        };
    };
    // Ignores the taker it is given and makes no scope: here ownership comes just from the route,
    // which claims the receiver of the event.
    auto inClaimedReceiver = [&claimed](const QvApplicationSupport::ExceptionTaker&) {
        return [&claimed](const std::function<void()>& code) {
            claimed.code = code;
            QEvent e(QEvent::User);
            QCoreApplication::sendEvent(&claimed, &e);
        };
    };
    struct Case
    {
        const char* name;
        // Used as c.owner(taker)(c.code): the first call picks how to own, the second runs the
        // code that way.
        std::function<Owned(const QvApplicationSupport::ExceptionTaker&)> owner;
        std::function<void()> code;
    };
    const Case cases[] = {
        {"started in a scoped owner", inScope, [&] { QTimer::singleShot(0, fails); }},
        {"started after the owner's code handled events itself", inScope,
         [&] {
             QCoreApplication::processEvents();
             QTimer::singleShot(0, fails);
         }},
        {"started after the owner's code handled other events itself", inScope,
         [&] {
             QObject other;
             // These timers have a context object and empty slots, so they cannot fail; the one
             // failure to be taken is that of the timer started after the loop.
             for (int k = 0; k < 3; ++k) {
                 QTimer::singleShot(0, &other, [] {});
                 QCoreApplication::sendPostedEvents();
             }
             QTimer::singleShot(0, fails);
         }},
        {"started after an event loop nested in the owner's code", inScope,
         [&] {
             QEventLoop loop;
             // Started before exec, since it is what ends the loop; without it exec would not
             // return.
             QTimer::singleShot(0, &loop, [&loop] { loop.quit(); });
             loop.exec();
             QTimer::singleShot(0, fails);
         }},
        {"started by a zero-delay timer of the owner", inScope,
         [&] { QTimer::singleShot(0, [&] { QTimer::singleShot(0, fails); }); }},
        {"started after the owner's code handled events twice with nothing else to handle", inScope,
         [&] {
             QCoreApplication::processEvents();
             QCoreApplication::processEvents();
             QTimer::singleShot(0, fails);
         }},
        {"started after the owner's code handled events many times with nothing else to handle, then a "
         "timer of its own",
         [&](const QvApplicationSupport::ExceptionTaker& taker) {
             // Goes one step further than inScope: the scope starts a timer, and the case's code
             // runs when that timer fires. The scope is gone by then, so ownership has to pass
             // from the first timer to the one the code starts.
             return [&claimed, taker](const std::function<void()>& code) {
                 const QvApplicationSupport::ScopedOwner scope(&claimed, taker);
                 for (int k = 0; k < 5; ++k)
                     QCoreApplication::processEvents();
                 // Captures the function by value, because it runs after the call that received it
                 // has returned.
                 QTimer::singleShot(0, [code] {
                     for (int k = 0; k < 5; ++k)
                         QCoreApplication::processEvents();
                     code();
                 });
             };
         },
         [&] { QTimer::singleShot(0, fails); }},
        {"started while a claimed receiver handles an event", inClaimedReceiver, [&] { QTimer::singleShot(0, fails); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Delivers what an earlier case may have left posted, so that it is not counted in this
        // one.
        QCoreApplication::sendPostedEvents();
        Taken taken;
        const QvApplicationSupport::ExceptionTaker taker = recordingTaker(taken);
        // Claims by receiver just the runner object. A zero-delay timer without a context object
        // is not delivered to that object, so for it the claim alone would not be enough.
        QvApplicationSupport::addExceptionRoute(&claimed, [&](QObject* r) {
            return r == &claimed ? taker : QvApplicationSupport::ExceptionTaker();
        });
        c.owner(taker)(c.code);
        // An exception that comes out here was attributed to nobody; delivery stops as soon as the
        // taker was called once.
        EXPECT_NO_THROW(deliverPosted([&] { return taken.count > 0; }));
        QvApplicationSupport::removeExceptionRoute(&claimed);
        EXPECT_EQ(taken.count, 1);
        // Qt runs a zero-delay single shot as a posted call and not through a timer event, hence
        // MetaCall.
        EXPECT_EQ(taken.type, QEvent::MetaCall);
        EXPECT_EQ(taken.text, QStringLiteral("zero timer failed"));
    }

    // Started by no owner, it is nobody's: it goes on to the test; so is one that code of no
    // owner starts while an owner's code runs, or after it ran, without watching the calls
    // posted.
    UserEventRunner unowned;
    // The route gives no taker for this receiver, so the timer its handler starts has no owner
    // even when the handler is called from an owner's code.
    unowned.code = [&] { QTimer::singleShot(0, fails); };
    auto handleEventsTwice = [] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    const struct
    {
        const char* name;
        std::function<void()> code;
    } nobodys[] = {
        {"started outside any owner's code", [&] { QTimer::singleShot(0, fails); }},
        {"started by a handler of no owner that the owner's code called after handling events twice",
         [&] {
             // This taker does nothing, so if it wrongly got the failure, no exception would come
             // out and the EXPECT_THROW below would report it.
             const QvApplicationSupport::ScopedOwner scope(&claimed, [](QEvent::Type) {});
             handleEventsTwice();
             QEvent e(QEvent::User);
             // sendEvent calls the handler directly, so the timer starts while the scope above is
             // still alive.
             QCoreApplication::sendEvent(&unowned, &e);
         }},
        {"started after the owner's code returned, which handled events twice",
         [&] {
             {
                 // The inner block ends this scope before the timer is started.
                 const QvApplicationSupport::ScopedOwner scope(&claimed, [](QEvent::Type) {});
                 handleEventsTwice();
             }
             QTimer::singleShot(0, fails);
         }},
    };
    for (const auto& c : nobodys) {
        SCOPED_TRACE(c.name);
        QCoreApplication::sendPostedEvents();
        int takes = 0;
        QvApplicationSupport::addExceptionRoute(&claimed, [&](QObject* r) {
            return r == &claimed ? QvApplicationSupport::ExceptionTaker([&takes](QEvent::Type) { ++takes; })
                                 : QvApplicationSupport::ExceptionTaker();
        });
        c.code();
        // The condition never holds, so passes go on until the exception comes out; if it does not
        // within 20 passes, the check fails.
        EXPECT_THROW(deliverPosted([] { return false; }), std::runtime_error);
        QvApplicationSupport::removeExceptionRoute(&claimed);
        EXPECT_EQ(takes, 0);
    }

    // What waits for such timers never keeps the owner's code handling events: a loop that
    // runs while any are pending ends.
    int passes = 0;
    {
        const QvApplicationSupport::ScopedOwner scope(&claimed, [](QEvent::Type) {});
        // Asks the dispatcher directly because its processEvents tells whether it handled
        // anything. The loop ends at the first pass with nothing to do; code that kept posting
        // events to itself would reach 1000 passes and fail the check.
        while (passes < 1000 && QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents))
            ++passes;
    }
    EXPECT_LT(passes, 1000);
}

// A route's second function offers the objects it lists to a pick function, which tells whether a
// slot of that object counts for the timer being started. One nameable owner among those picked
// gets the timer; two owners, or one that cannot be named, make it nobody's; if nothing is picked,
// it stays with the running owner.
TEST(ExceptionRoutes, ATimerThatASlotOfAnotherOwnersObjectStartsIsThatOwners)
{
    qv::test::ensureGuiApplication();
    // The owner's code emits a signal (a name change) whose slots Qt calls directly; each
    // slot's connection names its context object. The timers have a delay: Qt posts a
    // zero-delay one under a lock that forbids asking about slots, and it is the running
    // owner's.
    QObject source, ofOther, ofThird, unnamed, unlisted;
    // Objects that other routes list: one lists ofBeside and ofOther too, one ofFar.
    QObject ofBeside, ofFar;
    // One record for each possible destination. third and far must stay at zero in all cases: they
    // would fill if, of two nested slots, the inner one simply won.
    Taken running, other, third, nobody, beside, far;
    bool fired = false;
    // The flag is set before the throw, so a nested loop waiting for it ends although the
    // exception goes to a taker.
    auto starts = [&fired] {
        QTimer::singleShot(10, [&fired] {
            fired = true;
            throw std::runtime_error("timer failed");
        });
    };
    // The owner's code runs on until the timer came due (a loop nested in it).
    auto untilFired = [&fired] { EXPECT_TRUE(QTest::qWaitFor([&fired] { return fired; }, 20000)); };
    // What is nobody's reaches the receiver's claim: Qt's objects that deliver the timers.
    QObject qtObjects;
    // Claims by receiver, so that an unowned failure is recorded instead of coming out of the
    // event loop. QSingleShotTimer is a private class of Qt, so it is recognised by its name;
    // strcmp gives 0 for equal names, hence the negation.
    QvApplicationSupport::addExceptionRoute(&qtObjects, [&](QObject* r) {
        return r == QCoreApplication::instance()->thread() ||
                       !std::strcmp(r->metaObject()->className(), "QSingleShotTimer")
                   ? recordingTaker(nobody)
                   : QvApplicationSupport::ExceptionTaker();
    });
    enum Who
    {
        Running,
        Other,
        Beside,
        Nobody
    };
    // arrange runs before the owner's scope exists and returns the code to run inside it.
    // Connections go into made so that they can be undone after the case.
    struct Case
    {
        const char* name;
        // Connects what the owner's code then runs; the code that emits.
        std::function<std::function<void()>(std::vector<QMetaObject::Connection>& made)> arrange;
        Who expected;
    };
    // setObjectName emits objectNameChanged only if the name differs, so the name grows by one
    // letter at each call: "x", then "xx".
    auto emits = [&source] { source.setObjectName(source.objectName() + QStringLiteral("x")); };
    auto renames = [](QObject& o) { return [&o] { o.setObjectName(o.objectName() + QStringLiteral("x")); }; };
    const Case cases[] = {
        {"started by the owner's code itself",
         [&](std::vector<QMetaObject::Connection>&) { return std::function<void()>(starts); }, Running},
        {"started by a slot of another owner's object",
         [&](std::vector<QMetaObject::Connection>& made) {
             made.push_back(QObject::connect(&source, &QObject::objectNameChanged, &ofOther, starts));
             return emits;
         },
         Other},
        {"started by a slot of another owner's object, due before the owner's code returns",
         [&](std::vector<QMetaObject::Connection>& made) {
             made.push_back(QObject::connect(&source, &QObject::objectNameChanged, &ofOther, starts));
             // Here the slot has returned when the timer fires, but the owner's code has not: who
             // started the timer must not be mistaken for who is running when it comes due.
             return [&] {
                 emits();
                 untilFired();
             };
         },
         Other},
        {"started by a slot of another owner's object that is still running as it comes due",
         [&](std::vector<QMetaObject::Connection>& made) {
             // The wait is inside the slot, so both the slot and the owner's code are still
             // running when the timer fires.
             made.push_back(QObject::connect(&source, &QObject::objectNameChanged, &ofOther, [&] {
                 starts();
                 untilFired();
             }));
             return emits;
         },
         Other},
        {"started by a slot of a functor connected without a context object (the sender's)",
         [&](std::vector<QMetaObject::Connection>& made) {
             // Without a context object the sender counts as the receiver, and no route lists
             // source, so the timer stays with the running owner.
             made.push_back(QObject::connect(&source, &QObject::objectNameChanged, starts));
             return emits;
         },
         Running},
        {"started by a slot of an object no route lists",
         [&](std::vector<QMetaObject::Connection>& made) {
             made.push_back(QObject::connect(&source, &QObject::objectNameChanged, &unlisted, starts));
             return emits;
         },
         Running},
        {"started by a slot of an object whose owner the route cannot name there",
         [&](std::vector<QMetaObject::Connection>& made) {
             // The route lists this object with the number -1: it answers that the slot is one of
             // its own but gives an empty taker, so the running owner does not get the failure
             // either.
             made.push_back(QObject::connect(&source, &QObject::objectNameChanged, &unnamed, starts));
             return emits;
         },
         Nobody},
        {"started by a slot of one owner's object that another owner's slot called",
         [&](std::vector<QMetaObject::Connection>& made) {
             // Renaming ofThird calls the slot connected below from within this one, so slots of
             // owners 0 and 1 are running when the timer starts, and neither may be chosen.
             made.push_back(QObject::connect(&source, &QObject::objectNameChanged, &ofOther, [&] {
                 ofThird.setObjectName(ofThird.objectName() + QStringLiteral("x"));
             }));
             made.push_back(QObject::connect(&ofThird, &QObject::objectNameChanged, &ofThird, starts));
             return emits;
         },
         Nobody},
        {"started by a slot of an object that only another route lists",
         [&](std::vector<QMetaObject::Connection>& made) {
             made.push_back(QObject::connect(&source, &QObject::objectNameChanged, &ofBeside, starts));
             return emits;
         },
         Beside},
        {"started by a slot of an object that only another route lists, due before the owner's code returns",
         [&](std::vector<QMetaObject::Connection>& made) {
             made.push_back(QObject::connect(&source, &QObject::objectNameChanged, &ofBeside, starts));
             return [&] {
                 emits();
                 untilFired();
             };
         },
         Beside},
        {"started by a slot of an object that another route lists, called by a slot of the running route's object",
         [&](std::vector<QMetaObject::Connection>& made) {
             // Here each route alone would name one owner, ofOther's or ofBeside's; it is the two
             // answers together that leave the timer to nobody.
             made.push_back(QObject::connect(&source, &QObject::objectNameChanged, &ofOther, renames(ofBeside)));
             made.push_back(QObject::connect(&ofBeside, &QObject::objectNameChanged, &ofBeside, starts));
             return emits;
         },
         Nobody},
        {"started by a slot of an object of one other route, called by a slot of another's",
         [&](std::vector<QMetaObject::Connection>& made) {
             made.push_back(QObject::connect(&source, &QObject::objectNameChanged, &ofBeside, renames(ofFar)));
             made.push_back(QObject::connect(&ofFar, &QObject::objectNameChanged, &ofFar, starts));
             return emits;
         },
         Nobody},
    };
    // The slot owners of a route whose objects all have one owner.
    auto listing = [](std::vector<QObject*> objects, QvApplicationSupport::ExceptionTaker owner) {
        return
            [objects, owner](const std::function<bool(QObject*)>& pick, QvApplicationSupport::ExceptionTaker& taker) {
                bool taken = false;
                // pick(o) stands left of || so that each object is offered; with taken first, the
                // objects after the first hit would be skipped.
                for (QObject* o : objects)
                    taken = pick(o) || taken;
                // The taker is changed just when an object was picked; otherwise the false result
                // tells that this route has nothing to say.
                if (taken)
                    taker = owner;
                return taken;
            };
    };
    auto noClaim = [](QObject*) { return QvApplicationSupport::ExceptionTaker(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCoreApplication::sendPostedEvents();
        // The takers refer to these variables, the one for nobody throughout the test, so they are
        // reset in place for each case.
        running = other = third = nobody = beside = far = Taken();
        fired = false;
        QObject besideKey, farKey;
        // This route and the one under key both list ofOther. The cases with a slot of ofOther
        // alone expect Other, so the route of the running owner has to go before this one,
        // although this one is registered first.
        QvApplicationSupport::addExceptionRoute(&besideKey, noClaim,
                                                listing({&ofBeside, &ofOther}, recordingTaker(beside)));
        QvApplicationSupport::addExceptionRoute(&farKey, noClaim, listing({&ofFar}, recordingTaker(far)));
        QObject key;
        // The index is the owner's number in the list below: 0 for ofOther, 1 for ofThird.
        const QvApplicationSupport::ExceptionTaker takers[] = {recordingTaker(other), recordingTaker(third)};
        QvApplicationSupport::addExceptionRoute(
            &key, [](QObject*) { return QvApplicationSupport::ExceptionTaker(); },
            [&](const std::function<bool(QObject*)>& pick, QvApplicationSupport::ExceptionTaker& taker) {
                const std::pair<QObject*, int> listed[] = {{&ofOther, 0}, {&ofThird, 1}, {&unnamed, -1}};
                // -2 is no owner's number, -1 being the one for an owner that cannot be named.
                // owners grows when a picked object's number differs from the last one picked.
                int taken = -2, owners = 0;
                // With ofOther and ofThird both picked, the first sets taken to 0 and owners to 1,
                // the second has number 1 and makes owners 2.
                for (const auto& l : listed)
                    if (pick(l.first) && (owners == 0 || l.second != taken)) {
                        taken = l.second;
                        ++owners;
                    }
                // False and true with an empty taker differ: false leaves the timer to other
                // routes or to the running owner, true with an empty taker makes it nobody's.
                if (owners == 0)
                    return false;
                // With ofOther alone, owners is 1 and taken is 0, which gives takers[0]. With
                // unnamed alone, taken is -1, and the test for >= 0 keeps it from being used as an
                // index.
                taker = owners == 1 && taken >= 0 ? takers[taken] : QvApplicationSupport::ExceptionTaker();
                return true;
            });
        std::vector<QMetaObject::Connection> made;
        const std::function<void()> code = c.arrange(made);
        {
            // Just the code returned by arrange runs as the owner's; the connections were made
            // outside the scope.
            const QvApplicationSupport::ScopedOwner scope(&key, recordingTaker(running));
            code();
        }
        // source lives through all cases, so a connection left over would start a second timer in
        // the next case that renames it.
        for (const auto& connection : made)
            QObject::disconnect(connection);
        // Waits for whichever record fills first; the checks after it then show whether it was the
        // right one and that the others stayed empty.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return running.count + other.count + third.count + nobody.count + beside.count + far.count > 0; },
            20000));
        QvApplicationSupport::removeExceptionRoute(&key);
        QvApplicationSupport::removeExceptionRoute(&besideKey);
        QvApplicationSupport::removeExceptionRoute(&farKey);
        EXPECT_EQ(running.count, c.expected == Running ? 1 : 0);
        EXPECT_EQ(other.count, c.expected == Other ? 1 : 0);
        EXPECT_EQ(beside.count, c.expected == Beside ? 1 : 0);
        EXPECT_EQ(nobody.count, c.expected == Nobody ? 1 : 0);
        EXPECT_EQ(third.count, 0);
        EXPECT_EQ(far.count, 0);
    }

    // A slot call that was running when the owner's code began did not start it: the owner's
    // code runs inside that slot (a nested event loop there) and starts the timer itself,
    // whether the timer comes due after that code returned or while it still runs.
    for (const bool waits : {false, true}) {
        SCOPED_TRACE(waits ? "due while the owner's code runs" : "due after the owner's code returned");
        running = other = nobody = Taken();
        fired = false;
        QObject key;
        QvApplicationSupport::addExceptionRoute(
            &key, [](QObject*) { return QvApplicationSupport::ExceptionTaker(); },
            [&](const std::function<bool(QObject*)>& pick, QvApplicationSupport::ExceptionTaker& taker) {
                // The route would name ofOther's owner if its slot were offered as a candidate, so
                // other.count shows whether the outer slot was wrongly considered.
                if (!pick(&ofOther))
                    return false;
                taker = recordingTaker(other);
                return true;
            });
        const auto outer = QObject::connect(&source, &QObject::objectNameChanged, &ofOther, [&] {
            const QvApplicationSupport::ScopedOwner scope(&key, recordingTaker(running));
            starts();
            if (waits)
                untilFired();
        });
        // Called with no scope around it; the one scope is the one that the slot itself opens.
        emits();
        QObject::disconnect(outer);
        EXPECT_TRUE(QTest::qWaitFor([&] { return running.count + other.count + nobody.count > 0; }, 20000));
        QvApplicationSupport::removeExceptionRoute(&key);
        EXPECT_EQ(running.count, 1);
        EXPECT_EQ(other.count, 0);
    }
    QvApplicationSupport::removeExceptionRoute(&qtObjects);
}

// Uses a taker with a second function, which tells that the owner has stopped. Timers of that
// owner must then not run their code, while other events of its objects still arrive.
TEST(ExceptionRoutes, TheTimersOfAnOwnerThatStoppedAreStoppedAndItsOtherEventsDelivered)
{
    qv::test::ensureGuiApplication();
    // Counts its timer events; those of the object's own timers, too.
    struct Owned : QObject
    {
        int timerEvents = 0;
        void timerEvent(QTimerEvent*) override { ++timerEvents; }
    } owned;
    bool stopped = false;
    int taken = 0;
    // The second function reads the variable by reference, so setting it later also reaches copies
    // of the taker made while the owner was still running.
    const QvApplicationSupport::ExceptionTaker taker([&taken](QEvent::Type) { ++taken; },
                                                     [&stopped] { return stopped; });
    QvApplicationSupport::addExceptionRoute(&owned, [&](QObject* r) {
        // Walks up the parents, so the repeating timer, a child of owned, is claimed as well; a
        // receiver with no such ancestor ends at null and gets an empty taker.
        for (; r; r = r->parent())
            if (r == &owned)
                return taker;
        return QvApplicationSupport::ExceptionTaker();
    });
    int ran = 0;
    auto* repeating = new QTimer(&owned);
    QObject::connect(repeating, &QTimer::timeout, [&ran] { ++ran; });
    {
        // Three forms of single shot: zero delay, a delay, and a delay with a context object. Each
        // would add to ran if it were delivered.
        const QvApplicationSupport::ScopedOwner scope(&owned, taker);
        QTimer::singleShot(0, [&ran] { ++ran; });
        QTimer::singleShot(10, [&ran] { ++ran; });
        QTimer::singleShot(10, &owned, [&ran] { ++ran; });
    }
    // Started outside the scope, so it can be tied to the owner just through its parent.
    repeating->start(5);
    const int own = owned.startTimer(5);
    // Set after all the timers were started: they belong to an owner that was running then and had
    // stopped by the time they come due.
    stopped = true;
    // Due after all of them; Qt fires timers in the order they are due.
    bool proof = false;
    // Started outside the scope, so it has no owner and is not stopped; once it fires, the 5 and
    // 10 ms timers have had their chance.
    QTimer::singleShot(200, [&proof] { proof = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return proof; }, 20000));
    EXPECT_EQ(ran, 0);
    // The timer itself is switched off, rather than each of its timeouts being dropped.
    EXPECT_FALSE(repeating->isActive());
    // A timer Qt cannot stop for the route (the object's own) is delivered.
    EXPECT_GT(owned.timerEvents, 0);
    owned.killTimer(own);
    // A queued call of its is an event like others, delivered.
    QMetaObject::invokeMethod(
        &owned, [&ran] { ++ran; }, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents();
    // Exactly one: the queued call ran, and none of the timers added to the count before or since.
    EXPECT_EQ(ran, 1);
    QvApplicationSupport::removeExceptionRoute(&owned);
    EXPECT_EQ(taken, 0);
}

// The taker given to the ScopedOwner must stay usable for pending timers after the route is gone,
// while the route's own two functions must not be called again.
TEST(ExceptionRoutes, WhatAnOwnersCodeStartedStaysItsAfterItsRouteWasRemovedAndTheRouteIsNeverAskedAgain)
{
    qv::test::ensureGuiApplication();
    // The owner's code starts something, then its route is removed (a plug-in's player
    // closed) before that comes due and throws. The route counts what it is asked after its
    // removal: its code may refer to what went with it.
    int runs = 0;
    // Counts before it throws, so a run whose exception got lost would still show.
    auto fails = [&runs] {
        ++runs;
        throw std::runtime_error("late failure");
    };
    struct Case
    {
        const char* name;
        std::function<void()> start;
        bool stopped;       // the owner's taker says it has stopped
        QEvent::Type taken; // the type of what the taker gets; None: nothing
    };
    // In the two nested cases the second timer is started when the route has already been removed,
    // so the owner has to pass from timer to timer without it. The last two expect no run at all,
    // because the owner had stopped.
    const Case cases[] = {
        {"a 10 ms single-shot timer without a context object", [&] { QTimer::singleShot(10, fails); }, false,
         QEvent::Timer},
        {"a zero-delay single-shot timer without a context object", [&] { QTimer::singleShot(0, fails); }, false,
         QEvent::MetaCall},
        {"a 10 ms timer that starts another as it fires",
         [&] { QTimer::singleShot(10, [&] { QTimer::singleShot(10, fails); }); }, false, QEvent::Timer},
        {"a zero-delay timer that starts a 10 ms one as it fires",
         [&] { QTimer::singleShot(0, [&] { QTimer::singleShot(10, fails); }); }, false, QEvent::Timer},
        {"a 10 ms timer of an owner that stopped", [&] { QTimer::singleShot(10, fails); }, true, QEvent::None},
        {"a zero-delay timer of an owner that stopped", [&] { QTimer::singleShot(0, fails); }, true, QEvent::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCoreApplication::sendPostedEvents();
        runs = 0;
        Taken taken;
        bool removed = false;
        int askedAfterRemoval = 0;
        QObject key, listed;
        QvApplicationSupport::addExceptionRoute(
            &key,
            [&](QObject*) {
                // Adds the flag as a number: 0 while the route is registered, 1 for each call
                // after its removal.
                askedAfterRemoval += removed;
                return QvApplicationSupport::ExceptionTaker();
            },
            [&](const std::function<bool(QObject*)>& pick, QvApplicationSupport::ExceptionTaker&) {
                askedAfterRemoval += removed;
                return pick(&listed);
            });
        const bool stopped = c.stopped;
        {
            const QvApplicationSupport::ScopedOwner scope(
                &key, QvApplicationSupport::failureTaker(
                          [&taken](QEvent::Type type, const std::exception* e) {
                              ++taken.count;
                              taken.type = type;
                              taken.text = e ? QString::fromLocal8Bit(e->what()) : QString();
                          },
                          [stopped] { return stopped; }));
            c.start();
        }
        QvApplicationSupport::removeExceptionRoute(&key);
        // Set after the removal returned, so calls made up to that point are not counted.
        removed = true;
        // Due after what the owner started; Qt fires timers in the order they are due.
        bool proof = false;
        // For a stopped owner nothing will be taken, so there is no event to wait for; this timer,
        // due at 200 ms against 10, marks that the time has passed.
        if (c.stopped)
            QTimer::singleShot(200, [&proof] { proof = true; });
        // The inner check is that the wait ended in time, the outer one that the failure did not
        // come out of the event loop.
        EXPECT_NO_THROW(EXPECT_TRUE(QTest::qWaitFor([&] { return c.stopped ? proof : taken.count > 0; }, 20000)));
        EXPECT_EQ(askedAfterRemoval, 0);
        EXPECT_EQ(runs, c.stopped ? 0 : 1);
        EXPECT_EQ(taken.count, c.taken == QEvent::None ? 0 : 1);
        // Without a take the type and text hold just their initial values; the count above has
        // already been checked.
        if (taken.count > 0) {
            EXPECT_EQ(taken.type, c.taken);
            EXPECT_EQ(taken.text, QStringLiteral("late failure"));
        }
    }
}

// Starts all the timers before any is delivered, so that the cost of finding a timer's owner among
// many waiting ones shows in the total time.
TEST(ExceptionRoutes, ZeroDelayTimersOfAnOwnerCostTheSameEachHoweverManyWait)
{
    qv::test::ensureGuiApplication();
    // Many more than a plug-in would start at once: a list searched from the front took
    // minutes for that many.
    constexpr int kTimers = 300000;
    QObject key;
    QvApplicationSupport::addExceptionRoute(&key, [](QObject*) { return QvApplicationSupport::ExceptionTaker(); });
    Taken taken;
    int delivered = 0;
    QElapsedTimer clock;
    clock.start();
    {
        const QvApplicationSupport::ScopedOwner scope(&key, recordingTaker(taken));
        for (int k = 0; k < kTimers; ++k)
            QTimer::singleShot(0, [&delivered] {
                // Just the last one throws, so the taker's single call also proves that the owner
                // was still known after 299999 others had been delivered.
                if (++delivered == kTimers)
                    throw std::runtime_error("the last failed");
            });
    }
    EXPECT_NO_THROW(deliverPosted([&] { return delivered == kTimers; }));
    // Covers both starting and delivering the timers, as the clock started before the scope.
    const qint64 ms = clock.elapsed();
    QvApplicationSupport::removeExceptionRoute(&key);
    EXPECT_EQ(delivered, kTimers);
    EXPECT_EQ(taken.count, 1);
    EXPECT_EQ(taken.text, QStringLiteral("the last failed"));
    // A wide bound, 0.2 ms for each of the 300000 timers: it is there to catch a cost that grows
    // with the number waiting, not to measure speed.
    EXPECT_LT(ms, 60000);
}

// Two workers fail on two threads. The QThread object of one has a parent that the route claims,
// the other's has none, so one failure must reach the taker and the other the log.
TEST(ExceptionRoutes, WhatAReceiverOfAnotherThreadThrowsGoesOnTheGuiThreadToTheOwnerOfItsThreadObject)
{
    qv::test::ensureGuiApplication();
    QObject owner;
    auto* thread = new QThread(&owner);
    Taken taken;
    const QvApplicationSupport::ExceptionTaker taker = recordingTaker(taken);
    // Claims whatever has owner among its ancestors, which here includes the QThread object
    // created as its child.
    QvApplicationSupport::addExceptionRoute(&owner, [&](QObject* r) {
        for (; r; r = r->parent())
            if (r == &owner)
                return taker;
        return QvApplicationSupport::ExceptionTaker();
    });
    QThread unowned;
    // Has no parent, as moveToThread requires, so nothing leads from the worker itself to the
    // owner; just the QThread object of its thread does.
    auto* worker = new QObject;
    auto* stray = new QObject;
    worker->moveToThread(thread);
    stray->moveToThread(&unowned);
    // Deletes the worker in its own thread as that ends, since an object must not be deleted from
    // another thread while its own may be delivering events to it.
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(&unowned, &QThread::finished, stray, &QObject::deleteLater);
    // Both threads end before the test's objects go, whatever fails.
    struct Stop
    {
        // stop is declared after owner and unowned and so is destroyed before them. Destroying a
        // QThread that still runs ends the program, and owner deletes its child thread in its
        // destructor.
        std::vector<QThread*> threads;
        ~Stop()
        {
            for (QThread* t : threads) {
                t->quit();
                t->wait();
            }
        }
    } stop {{thread, &unowned}};
    thread->start();
    unowned.start();

    // Starts capturing before the failing calls are queued, so that the log entry cannot come too
    // early to be seen.
    qv::LogCapture log;
    QMetaObject::invokeMethod(
        worker, [] { throw std::runtime_error("worker failed"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        stray, [] { throw std::runtime_error("stray failed"); }, Qt::QueuedConnection);
    const QDeadlineTimer deadline(20000);
    // The two threads may fail in either order, so the loop waits for both results. Events have to
    // be handled here, because the worker's failure is passed to the GUI thread; each pass lasts
    // at most about 50 ms.
    while ((taken.count == 0 || log.withCode(QStringLiteral("QVAPPLICATION_EXCEPTION")).empty()) &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QvApplicationSupport::removeExceptionRoute(&owner);

    EXPECT_EQ(taken.count, 1);
    EXPECT_TRUE(taken.onGuiThread);
    EXPECT_EQ(taken.type, QEvent::MetaCall);
    EXPECT_EQ(taken.text, QStringLiteral("worker failed"));
    // The other thread is nobody's: logged with what failed (this test's application keeps
    // nothing and ends no loop).
    const auto unclaimed = log.withCode(QStringLiteral("QVAPPLICATION_EXCEPTION"));
    // Stops the test if the size is wrong, as the first element is read next. A size of one also
    // shows that the worker's failure, which was taken, was not logged as unclaimed.
    ASSERT_EQ(unclaimed.size(), 1u);
    EXPECT_EQ(unclaimed[0].message,
              QStringLiteral("Exception that no route takes: QObject \"\" handling event MetaCall: stray failed"));
}

// Calls the function made by keyedSlotOwners directly, without events or routes, and gives it a
// pick function that takes exactly the objects each case names.
TEST(ExceptionRoutes, SlotOwnersOfObjectsListedWithKeysNameTheOneOwnerOfThoseTakenOrNobody)
{
    using Taker = QvApplicationSupport::ExceptionTaker;
    QObject a1, a2, b1, x1;
    const std::pair<QObject*, QString> listed[] = {
        {&a1, QStringLiteral("a")}, {&b1, QStringLiteral("b")}, {&a2, QStringLiteral("a")}, {&x1, QStringLiteral("x")}};
    QString named;
    // Owner "x" is one the route cannot name.
    const QvApplicationSupport::SlotOwners slotOwners = QvApplicationSupport::keyedSlotOwners(
        [&](const QvApplicationSupport::KeyedVisitor& visit) {
            for (const auto& l : listed)
                visit(l.first, l.second);
        },
        [&named](const QString& key) {
            // The key is copied into the taker, which is called after this function has returned.
            return key == QStringLiteral("x") ? Taker() : Taker([&named, key](QEvent::Type) { named = key; });
        });
    struct Case
    {
        const char* name;
        std::vector<QObject*> taken;
        // False when no listed object was taken; true also when the owner is ambiguous or cannot
        // be named, in which case the taker comes back empty.
        bool answer;
        const char* owner; // null: an empty taker
    };
    const Case cases[] = {
        {"none taken", {}, false, nullptr},
        {"one object", {&b1}, true, "b"},
        {"two objects of one owner, another owner's listed between them", {&a1, &a2}, true, "a"},
        {"objects of two owners", {&a2, &b1}, true, nullptr},
        {"an object of an owner it cannot name", {&x1}, true, nullptr},
        {"objects of an owner it names and of one it cannot", {&a1, &x1}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that a name from an earlier case cannot pass for this one's.
        named.clear();
        // Begins non-empty on purpose: if the function returned true but left the taker alone,
        // where it should be nobody's, the check of bool(taker) would show it.
        Taker taker([](QEvent::Type) {});
        const bool answer = slotOwners(
            [&c](QObject* object) { return std::find(c.taken.begin(), c.taken.end(), object) != c.taken.end(); },
            taker);
        EXPECT_EQ(answer, c.answer);
        // With a false answer the taker has no meaning, so it is not looked at.
        if (!answer)
            continue;
        // Stops the test on a mismatch, because a non-empty taker with a null c.owner would lead
        // to the null name being used below.
        ASSERT_EQ(bool(taker), c.owner != nullptr);
        if (taker) {
            // Called just to learn whose it is: it writes its key into named and ignores the type.
            taker(QEvent::None);
            EXPECT_EQ(named, QString::fromLatin1(c.owner));
        }
    }
}

} // namespace
