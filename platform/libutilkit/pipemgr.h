#ifndef QV_PIPEMGR_H
#define QV_PIPEMGR_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace qv {

// Dependency pipeline of named steps. It records only which steps are current: the
// caller runs each step itself and marks it with modified(). Marks come from a counter,
// so a later mark is always greater. A node is current when it has been marked and no
// ancestor carries a later mark; a node never marked is missing. Asking about an
// unknown node, creating a node twice or connecting into a cycle is a programming error
// (logged, then qv::CriticalException). Not thread-safe.
class PipeMgr
{
public:
    PipeMgr();

    void createNode(const QString& name);
    // `child` depends on `parent`.
    void connect(const QString& parent, const QString& child);
    // The input was just set, or the step just ran.
    void modified(const QString& name);

    // Marked after every ancestor's last mark: the step has nothing to redo.
    bool isUpToDate(const QString& name) const;
    // Every parent is current (a node without parents always is).
    bool isComputable(const QString& name) const;
    // Appends to `list` the parents that are missing or not current, in connection order.
    void checkAncestorsPipe(const QString& name, QStringList& list) const;

    // One line per node (creation order): mark, state and parents. Logged at info
    // level on "utilkit.pipemgr" and returned.
    QString dumpLattice() const;

private:
    struct Node
    {
        QString name;
        std::vector<int> parents;
        std::uint64_t mark = 0; // 0: never marked
    };

    int _index(const QString& name) const;
    std::uint64_t _newestAncestorMark(int node) const;
    bool _isCurrent(int node) const;
    bool _isAncestor(int candidate, int node) const;

    std::vector<Node> _nodes;
    QHash<QString, int> _byName;
    std::uint64_t _clock;
};

} // namespace qv

#endif
