/*
 * Checks a dependency graph in which each call to modified() marks a node as freshly produced and
 * thereby makes the nodes derived from it stale. Nodes have to be created before they are
 * connected. The tests mark nodes in various orders and compare which are up to date, which can be
 * computed from their parents, and which parents hold a node back. Misuse has to end in a
 * CriticalException with a specific code.
 */
#include <libutilkit/pipemgr.h>

#include <libbasics/baseexception.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// input -> left, right -> join (a diamond)
qv::PipeMgr diamond()
{
    qv::PipeMgr p;
    for (const char* n : {"input", "left", "right", "join"})
        p.createNode(QString::fromLatin1(n));
    p.connect(QStringLiteral("input"), QStringLiteral("left"));
    p.connect(QStringLiteral("input"), QStringLiteral("right"));
    p.connect(QStringLiteral("left"), QStringLiteral("join"));
    p.connect(QStringLiteral("right"), QStringLiteral("join"));
    return p;
}

TEST(PipeMgr, DiamondFollowsEveryMark)
{
    // After each mark: up-to-date and computable flags of input, left, right, join, and
    // the parents of join that checkAncestorsPipe reports.
    struct Step
    {
        const char* marked; // null: initial state
        const char* upToDate;
        const char* computable;
        QStringList joinMissing;
    };
    // A node without parents is computable from the start, hence "1000" in the first row. Marking
    // input again after join makes left, right and join stale at once, but left and right stay
    // computable because their only parent is current. In the last row a new mark on left makes
    // join stale and leaves right alone: "1110".
    const Step steps[] = {
        {nullptr, "0000", "1000", {"left", "right"}},
        {"input", "1000", "1110", {"left", "right"}},
        {"left", "1100", "1110", {"right"}},
        {"right", "1110", "1111", {}},
        {"join", "1111", "1111", {}},
        {"input", "1000", "1110", {"left", "right"}},
        {"right", "1010", "1110", {"left"}},
        {"left", "1110", "1111", {}},
        {"join", "1111", "1111", {}},
        {"left", "1110", "1111", {}},
    };
    qv::PipeMgr p = diamond();
    const char* names[] = {"input", "left", "right", "join"};
    for (const Step& s : steps) {
        if (s.marked)
            p.modified(QString::fromLatin1(s.marked));
        SCOPED_TRACE(s.marked ? s.marked : "initial");
        std::string upToDate, computable;
        for (const char* n : names) {
            upToDate += p.isUpToDate(QString::fromLatin1(n)) ? '1' : '0';
            computable += p.isComputable(QString::fromLatin1(n)) ? '1' : '0';
        }
        EXPECT_EQ(upToDate, s.upToDate);
        EXPECT_EQ(computable, s.computable);
        // The list starts with an entry of its own, to show that checkAncestorsPipe() appends to
        // it and does not clear it.
        QStringList missing(QStringLiteral("kept"));
        p.checkAncestorsPipe(QStringLiteral("join"), missing);
        EXPECT_EQ(missing, QStringList(QStringLiteral("kept")) + s.joinMissing);
    }
}

TEST(PipeMgr, AStaleGrandparentMakesTheParentNotCurrent)
{
    qv::PipeMgr p;
    for (const char* n : {"a", "b", "c"})
        p.createNode(QString::fromLatin1(n));
    p.connect(QStringLiteral("a"), QStringLiteral("b"));
    p.connect(QStringLiteral("b"), QStringLiteral("c"));
    p.modified(QStringLiteral("b"));
    EXPECT_TRUE(p.isComputable(QStringLiteral("c"))); // a never marked: b still counts as current
    // This mark is later than b's, so b turns stale and c can no longer be computed. The report
    // for c then names only its direct parent b, not a.
    p.modified(QStringLiteral("a"));
    EXPECT_FALSE(p.isComputable(QStringLiteral("c")));
    EXPECT_FALSE(p.isUpToDate(QStringLiteral("b")));
    QStringList missing;
    p.checkAncestorsPipe(QStringLiteral("c"), missing);
    EXPECT_EQ(missing, QStringList(QStringLiteral("b")));
}

TEST(PipeMgr, MisuseIsRefused)
{
    struct Case
    {
        const char* name;
        const char* code;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*call)(qv::PipeMgr&);
    };
    const Case cases[] = {
        {"unknown node", "PIPEMGR_UNKNOWN_NODE", [](qv::PipeMgr& p) { p.isUpToDate(QStringLiteral("nowhere")); }},
        {"unknown parent", "PIPEMGR_UNKNOWN_NODE",
         [](qv::PipeMgr& p) { p.connect(QStringLiteral("nowhere"), QStringLiteral("join")); }},
        {"node twice", "PIPEMGR_NODE_EXISTS", [](qv::PipeMgr& p) { p.createNode(QStringLiteral("left")); }},
        {"cycle", "PIPEMGR_CYCLE", [](qv::PipeMgr& p) { p.connect(QStringLiteral("join"), QStringLiteral("input")); }},
        {"self", "PIPEMGR_CYCLE", [](qv::PipeMgr& p) { p.connect(QStringLiteral("left"), QStringLiteral("left")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new graph for each case, so that nothing a refused call did can affect the next one.
        qv::PipeMgr p = diamond();
        try {
            c.call(p);
            // Reached only if the call was accepted. An exception of an unrelated type is not
            // caught below and fails the test through the framework.
            ADD_FAILURE() << "accepted";
        } catch (const qv::CriticalException& e) {
            EXPECT_EQ(e.code(), QString::fromLatin1(c.code));
        }
    }
}

TEST(PipeMgr, DumpNamesEveryNodeWithItsState)
{
    qv::PipeMgr p = diamond();
    // Marks are numbered across the whole graph: input gets 1, left gets 2, then input gets 3.
    // Since 2 is less than 3, left is stale, and join, never marked, stays at 0 and is shown as
    // missing.
    p.modified(QStringLiteral("input"));
    p.modified(QStringLiteral("left"));
    p.modified(QStringLiteral("input"));
    const QString dump = p.dumpLattice();
    EXPECT_TRUE(dump.contains(QStringLiteral("input mark=3 current parents=[]"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("left mark=2 stale parents=[input]")));
    EXPECT_TRUE(dump.contains(QStringLiteral("join mark=0 missing parents=[left, right]")));
}

} // namespace
