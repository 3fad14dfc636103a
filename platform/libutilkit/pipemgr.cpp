/*
 * Keeps a dependency graph of named nodes and works out from counter marks which of them are
 * current. Names are resolved to indexes into _nodes, and parent links hold the same indexes;
 * nodes are never removed or reordered, so an index stays valid. modified() stamps a node with the
 * next clock value, and the queries compare stamps by walking up the graph afresh, with no cached
 * state to invalidate. A node must be created before it is connected, marked or asked about.
 */
#include <libutilkit/pipemgr.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

#include <algorithm>

namespace qv {

namespace {

Logger* pipeMgrLogger()
{
    static Logger* const log = Logger::logger("utilkit.pipemgr");
    return log;
}

} // namespace

PipeMgr::PipeMgr() : _clock(0) {}

int PipeMgr::_index(const QString& name) const
{
    auto it = _byName.constFind(name);
    if (it == _byName.constEnd())
        QV_THROW(CriticalException, pipeMgrLogger(), SOFTWARE, QStringLiteral("PIPEMGR_UNKNOWN_NODE"),
                 QStringLiteral("Pipeline node %1 does not exist.").arg(name), QString());
    return it.value();
}

void PipeMgr::createNode(const QString& name)
{
    if (_byName.contains(name))
        QV_THROW(CriticalException, pipeMgrLogger(), SOFTWARE, QStringLiteral("PIPEMGR_NODE_EXISTS"),
                 QStringLiteral("Pipeline node %1 already exists.").arg(name), QString());
    // The size before the push is the index the new node is about to get.
    _byName.insert(name, static_cast<int>(_nodes.size()));
    _nodes.push_back(Node());
    _nodes.back().name = name;
}

// Walks up the parent links from node with an explicit stack; seen keeps an ancestor reached by
// several paths from being expanded more than once.
bool PipeMgr::_isAncestor(int candidate, int node) const
{
    std::vector<int> stack(1, node);
    std::vector<bool> seen(_nodes.size(), false);
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        for (int p : _nodes[n].parents) {
            if (p == candidate)
                return true;
            if (!seen[p]) {
                seen[p] = true;
                stack.push_back(p);
            }
        }
    }
    return false;
}

void PipeMgr::connect(const QString& parent, const QString& child)
{
    const int p = _index(parent), c = _index(child);
    // The new link closes a cycle exactly when the child is already above the parent: with A to B
    // to C connected, C to A is refused. Equality is tested separately because the walk does not
    // compare its starting node. The walks for marks rely on this check too.
    if (p == c || _isAncestor(c, p))
        QV_THROW(CriticalException, pipeMgrLogger(), SOFTWARE, QStringLiteral("PIPEMGR_CYCLE"),
                 QStringLiteral("Connecting %1 to %2 would make a cycle.").arg(parent, child), QString());
    std::vector<int>& parents = _nodes[c].parents;
    // Connecting the same pair again changes nothing, so a parent is listed once.
    if (std::find(parents.begin(), parents.end(), p) == parents.end())
        parents.push_back(p);
}

// The clock is raised before it is stored, so the first mark is 1 and 0 stays free for nodes never
// marked.
void PipeMgr::modified(const QString& name) { _nodes[_index(name)].mark = ++_clock; }

// Gives 0 when there are no ancestors or none has been marked, which is below any real mark.
std::uint64_t PipeMgr::_newestAncestorMark(int node) const
{
    std::uint64_t newest = 0;
    std::vector<int> stack(1, node);
    std::vector<bool> seen(_nodes.size(), false);
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        for (int p : _nodes[n].parents) {
            if (seen[p])
                continue;
            seen[p] = true;
            newest = std::max(newest, _nodes[p].mark);
            stack.push_back(p);
        }
    }
    return newest;
}

bool PipeMgr::_isCurrent(int node) const
{
    // With A marked 1 and its child B marked 2, B is current. Marking A again gives it 3 and makes
    // B stale until B is marked anew, with 4.
    return _nodes[node].mark != 0 && _newestAncestorMark(node) < _nodes[node].mark;
}

bool PipeMgr::isUpToDate(const QString& name) const { return _isCurrent(_index(name)); }

bool PipeMgr::isComputable(const QString& name) const
{
    // Asking the direct parents is enough, because _isCurrent() compares each of them with all of
    // its own ancestors.
    for (int p : _nodes[_index(name)].parents)
        if (!_isCurrent(p))
            return false;
    return true;
}

void PipeMgr::checkAncestorsPipe(const QString& name, QStringList& list) const
{
    for (int p : _nodes[_index(name)].parents)
        if (!_isCurrent(p))
            list.append(_nodes[p].name);
}

QString PipeMgr::dumpLattice() const
{
    QString text = QStringLiteral("Pipeline lattice (%1 nodes, clock %2):\n").arg(_nodes.size()).arg(_clock);
    for (std::size_t i = 0; i < _nodes.size(); ++i) {
        const Node& n = _nodes[i];
        QStringList parents;
        for (int p : n.parents)
            parents.append(_nodes[p].name);
        const char* state = n.mark == 0 ? "missing" : (_isCurrent(static_cast<int>(i)) ? "current" : "stale");
        text += QStringLiteral("  %1 mark=%2 %3 parents=[%4]\n")
                    .arg(n.name)
                    .arg(n.mark)
                    .arg(QLatin1String(state), parents.join(QStringLiteral(", ")));
    }
    QV_LOG_INFO(pipeMgrLogger(), SOFTWARE, QStringLiteral("PIPEMGR_DUMP"), text);
    return text;
}

} // namespace qv
