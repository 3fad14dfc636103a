#ifndef QV_ZRVMEANRIGID2DTRANSFORMS_HXX
#define QV_ZRVMEANRIGID2DTRANSFORMS_HXX

#include <libtilemerge/zrvMeanRigid2DTransforms.h>
#include <libtilemerge/zrvPRigid2D.h>

#include <libitkextras/itkerrormacro.h>
#include <libmatrixkit/lsqsolver.h>
#include <libmatrixkit/sparselsqsolver.h>

#include <boost/graph/depth_first_search.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <boost/graph/kruskal_min_spanning_tree.hpp>
#include <boost/numeric/ublas/matrix_proxy.hpp>
#include <boost/numeric/ublas/vector_proxy.hpp>
#include <boost/property_map/function_property_map.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <numeric>
#include <queue>

namespace itk {

namespace meanrigid_detail {

typedef boost::numeric::ublas::vector<double> Vector;
typedef boost::numeric::ublas::vector_range<const Vector> ConstRange;

inline ConstRange placement(const Vector& v, std::size_t k)
{
    return ConstRange(v, boost::numeric::ublas::range(3 * k, 3 * k + 3));
}

inline std::size_t findRoot(std::vector<std::size_t>& parent, std::size_t k)
{
    while (parent[k] != k) {
        parent[k] = parent[parent[k]];
        k = parent[k];
    }
    return k;
}

const char* const kEqualsLine = "=======================================";

} // namespace meanrigid_detail

template <class TRigid2dParam>
template <class Edge, class Graph>
void MeanRigid2DTransforms<TRigid2dParam>::dfs_compose_visitor::tree_edge(Edge e, const Graph& g)
{
    const std::size_t u = boost::source(e, g);
    const std::size_t v = boost::target(e, g);
    const PairwiseRegistrationParametersType& r = g[e];
    Triple link = r.rigidParameters;
    if (u == r.fixedID)
        qv::s_InverseRigid_b(r.rigidParameters, link);
    Triple fu = meanrigid_detail::placement(*m_GlobalParameters, u);
    Triple fv;
    qv::s_ComposeRigid_b(fu, link, fv);
    for (std::size_t c = 0; c < 3; ++c)
        (*m_GlobalParameters)(3 * v + c) = fv(c);
}

template <class TRigid2dParam>
MeanRigid2DTransforms<TRigid2dParam>::MeanRigid2DTransforms()
    : m_NumberOfFrames(0), m_RootId(0), m_RegistrationGraph(new RegistrationGraphType(0)), m_FrameInnerRadius(0.0),
      m_SigmaAngle(0.010471975511965976), m_SigmaTrans(1.3333333333333333), m_Sigma2Angle(0.00010966227112321507),
      m_Sigma2Trans(1.7777777777777777), m_MaxIter(10), m_MaxDiff(1e-10), m_InformationThreshold(0.6), m_Verbose(0),
      m_UseSparseSolver(true)
{}

template <class TRigid2dParam>
MeanRigid2DTransforms<TRigid2dParam>::~MeanRigid2DTransforms() = default;

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::SetNumberOfFrames(unsigned int numFrames)
{
    m_NumberOfFrames = numFrames;
    m_RootId = numFrames / 2;
    m_RegistrationGraph.reset(new RegistrationGraphType(numFrames));
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::ClearRegistrationGraph()
{
    m_RegistrationGraph.reset(new RegistrationGraphType(m_NumberOfFrames));
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::AddEdge(PairwiseRegistrationParametersType regResult)
{
    // The graph would silently grow new vertices.
    if (regResult.fixedID >= m_NumberOfFrames || regResult.movingID >= m_NumberOfFrames)
        QV_ITK_EXCEPTION(<< "Frame number out of range");
    boost::add_edge(regResult.fixedID, regResult.movingID, regResult, *m_RegistrationGraph);
}

template <class TRigid2dParam>
unsigned int MeanRigid2DTransforms<TRigid2dParam>::GetNumberOfValidEdges() const
{
    unsigned int n = 0;
    for (auto e : boost::make_iterator_range(boost::edges(*m_RegistrationGraph)))
        if ((*m_RegistrationGraph)[e].confidence > 0.0)
            ++n;
    return n;
}

template <class TRigid2dParam>
long MeanRigid2DTransforms<TRigid2dParam>::_freeColumn(std::size_t k) const
{
    if (k == m_RootId)
        return -1;
    return k < m_RootId ? long(3 * k) : long(3 * (k - 1));
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::_checkPlacements() const
{
    if (m_MeanTransforms.size() < 3 * std::size_t(m_NumberOfFrames))
        QV_ITK_EXCEPTION(<< "Requested Information has not been computed");
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::ComputeFji(std::size_t j, std::size_t i, TRigid2dParam& Fji) const
{
    _checkPlacements();
    if (j >= m_NumberOfFrames || i >= m_NumberOfFrames)
        QV_ITK_EXCEPTION(<< "Requested Information has not been computed");
    Triple inv;
    qv::s_InverseRigid_b(meanrigid_detail::placement(m_MeanTransforms, j), inv);
    qv::s_ComposeRigid_b(inv, meanrigid_detail::placement(m_MeanTransforms, i), Fji);
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::_blocksFji(std::size_t j, std::size_t i, TRigid2dParam& Fji, Block& dj,
                                                      Block& di) const
{
    Triple inv;
    Block dinv(3, 3), a(3, 3);
    qv::d_InverseRigid_b(meanrigid_detail::placement(m_MeanTransforms, j), inv, dinv);
    qv::d_ComposeRigid_b(inv, meanrigid_detail::placement(m_MeanTransforms, i), Fji, a, di);
    dj = boost::numeric::ublas::prod(a, dinv);
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::_blocksERji(const PairwiseRegistrationParametersType& r, TRigid2dParam& ERji,
                                                       Block& dj, Block& di) const
{
    TRigid2dParam fji;
    Block fj(3, 3), fi(3, 3), a(3, 3), b(3, 3);
    _blocksFji(r.movingID, r.fixedID, fji, fj, fi);
    Triple minv;
    qv::s_InverseRigid_b(r.rigidParameters, minv);
    qv::d_ComposeRigid_b(minv, fji, ERji, a, b);
    dj = boost::numeric::ublas::prod(b, fj);
    di = boost::numeric::ublas::prod(b, fi);
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::diffComputeFji(std::size_t j, std::size_t i, TRigid2dParam& Fji,
                                                          MatrixType& diffFji) const
{
    Block dj(3, 3), di(3, 3);
    _blocksFji(j, i, Fji, dj, di);
    diffFji.clear();
    // The block of F_i is written after that of F_j, as a full overwrite when j == i.
    const std::pair<long, const Block*> blocks[2] = {{_freeColumn(j), &dj}, {_freeColumn(i), &di}};
    for (const auto& b : blocks)
        if (b.first >= 0)
            for (std::size_t r = 0; r < 3; ++r)
                for (std::size_t c = 0; c < 3; ++c)
                    diffFji(r, b.first + c) = (*b.second)(r, c);
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::ComputeERji(const PairwiseRegistrationParametersType& regResult,
                                                       TRigid2dParam& ERji) const
{
    TRigid2dParam fji;
    ComputeFji(regResult.movingID, regResult.fixedID, fji);
    Triple minv;
    qv::s_InverseRigid_b(regResult.rigidParameters, minv);
    qv::s_ComposeRigid_b(minv, fji, ERji);
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::diffComputeERji(const PairwiseRegistrationParametersType& regResult,
                                                           TRigid2dParam& ERji, MatrixType& diffERji) const
{
    const std::size_t cols = 3 * (m_NumberOfFrames - 1);
    MatrixType diffFji(3, cols);
    TRigid2dParam fji;
    diffComputeFji(regResult.movingID, regResult.fixedID, fji, diffFji);
    Triple minv;
    Block a(3, 3), b(3, 3);
    qv::s_InverseRigid_b(regResult.rigidParameters, minv);
    qv::d_ComposeRigid_b(minv, fji, ERji, a, b);
    diffERji = boost::numeric::ublas::prod(b, diffFji);
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::ComputeMu2ji(const PairwiseRegistrationParametersType& regResult,
                                                        double& Mu2ji) const
{
    TRigid2dParam e;
    ComputeERji(regResult, e);
    Mu2ji = e(0) * e(0) / m_Sigma2Angle + (e(1) * e(1) + e(2) * e(2)) / m_Sigma2Trans;
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::ComputeMu2(double& Mu2) const
{
    Mu2 = 0.0;
    for (auto e : boost::make_iterator_range(boost::edges(*m_RegistrationGraph))) {
        const PairwiseRegistrationParametersType& r = (*m_RegistrationGraph)[e];
        if (!(r.confidence > 0.0))
            continue;
        double mu2ji = 0.0;
        ComputeMu2ji(r, mu2ji);
        Mu2 += r.confidence * mu2ji;
    }
}

template <class TRigid2dParam>
template <class Visit>
void MeanRigid2DTransforms<TRigid2dParam>::_weightedRows(ParametersVectorType& fvect, Visit visit) const
{
    std::size_t k = 0;
    for (auto e : boost::make_iterator_range(boost::edges(*m_RegistrationGraph))) {
        const PairwiseRegistrationParametersType& r = (*m_RegistrationGraph)[e];
        if (!(r.confidence > 0.0))
            continue;
        TRigid2dParam er;
        Block dj(3, 3), di(3, 3);
        _blocksERji(r, er, dj, di);
        const double w[3] = {std::sqrt(r.confidence) / m_SigmaAngle, std::sqrt(r.confidence) / m_SigmaTrans,
                             std::sqrt(r.confidence) / m_SigmaTrans};
        for (std::size_t row = 0; row < 3; ++row)
            fvect(3 * k + row) = w[row] * er(row);
        visit(k, r, dj, di, w);
        ++k;
    }
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::ComputeFandJ(ParametersVectorType& FVect, MatrixType& JMat) const
{
    _checkPlacements();
    JMat.clear();
    _weightedRows(FVect, [&](std::size_t k, const PairwiseRegistrationParametersType& r, const Block& dj,
                             const Block& di, const double* w) {
        // Same overwrite order as diffComputeFji: the moving frame's block, then the fixed one's.
        const std::pair<long, const Block*> blocks[2] = {{_freeColumn(r.movingID), &dj}, {_freeColumn(r.fixedID), &di}};
        for (const auto& b : blocks)
            if (b.first >= 0)
                for (std::size_t row = 0; row < 3; ++row)
                    for (std::size_t c = 0; c < 3; ++c)
                        JMat(3 * k + row, b.first + c) = w[row] * (*b.second)(row, c);
    });
}

template <class TRigid2dParam>
std::size_t MeanRigid2DTransforms<TRigid2dParam>::_solvedColumns(std::vector<long>& compact) const
{
    const std::size_t n = m_NumberOfFrames;
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    for (auto e : boost::make_iterator_range(boost::edges(*m_RegistrationGraph))) {
        const PairwiseRegistrationParametersType& r = (*m_RegistrationGraph)[e];
        if (!(r.confidence > 0.0))
            continue;
        const std::size_t a = meanrigid_detail::findRoot(parent, r.fixedID);
        const std::size_t b = meanrigid_detail::findRoot(parent, r.movingID);
        if (a != b)
            parent[std::max(a, b)] = std::min(a, b);
    }
    // Each group not holding the root keeps its lowest-numbered frame, which is the first
    // of the group met in frame order.
    const std::size_t rootGroup = meanrigid_detail::findRoot(parent, m_RootId);
    std::vector<char> held(n, 0);
    std::vector<char> groupSeen(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t g = meanrigid_detail::findRoot(parent, k);
        if (g != rootGroup && !groupSeen[g]) {
            groupSeen[g] = 1;
            held[k] = 1;
        }
    }
    compact.assign(n, -1);
    std::size_t cols = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (k != m_RootId && !held[k]) {
            compact[k] = long(cols);
            cols += 3;
        }
    return cols;
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::Mu2GaussNewtonOptimization()
{
    _checkPlacements();
    const std::size_t n = m_NumberOfFrames;
    const std::size_t freeCols = 3 * (n - 1);
    const std::size_t edges = GetNumberOfValidEdges();
    const std::size_t rows = 3 * edges;

    std::vector<long> compact;
    const std::size_t cols = _solvedColumns(compact);

    ParametersVectorType fvect(rows);
    MatrixType jmat;
    MatrixType jsolved;
    if (!m_UseSparseSolver) {
        jmat.resize(rows, freeCols, false);
        if (cols != freeCols)
            jsolved.resize(rows, cols, false);
    }
    std::vector<typename qv::SparseLSQSolver<double>::Entry> entries;
    qv::SparseLSQSolver<double> sparseSolver;
    std::vector<double> x(freeCols, 0.0);

    // Kept when no pass gives a finite cost.
    ParametersVectorType best = m_MeanTransforms;
    double bestCost = std::numeric_limits<double>::max();
    unsigned int pass = 0;
    double adjustment = 0.0;
    do {
        if (m_Verbose >= 1)
            std::cout << meanrigid_detail::kEqualsLine << "\n   Iteration: " << pass << "\n"
                      << meanrigid_detail::kEqualsLine << std::endl;

        std::fill(x.begin(), x.end(), 0.0);
        std::vector<double> rhs(std::max(rows, cols), 0.0);
        if (m_UseSparseSolver) {
            entries.clear();
            _weightedRows(fvect, [&](std::size_t k, const PairwiseRegistrationParametersType& r, const Block& dj,
                                     const Block& di, const double* w) {
                // With j == i the dense Jacobian keeps only the fixed frame's block.
                const long cj = r.fixedID == r.movingID ? -1 : compact[r.movingID];
                const long ci = compact[r.fixedID];
                for (std::size_t row = 0; row < 3; ++row)
                    for (std::size_t c = 0; c < 3; ++c) {
                        if (cj >= 0)
                            entries.push_back({3 * k + row, std::size_t(cj) + c, w[row] * dj(row, c)});
                        if (ci >= 0)
                            entries.push_back({3 * k + row, std::size_t(ci) + c, w[row] * di(row, c)});
                    }
            });
        } else {
            ComputeFandJ(fvect, jmat);
            if (cols != freeCols)
                for (std::size_t k = 0; k < n; ++k) {
                    const long from = _freeColumn(k);
                    if (from < 0 || compact[k] < 0)
                        continue;
                    for (std::size_t c = 0; c < 3; ++c)
                        boost::numeric::ublas::column(jsolved, compact[k] + c) =
                            boost::numeric::ublas::column(jmat, from + c);
                }
        }

        double cost = 0.0;
        for (std::size_t r = 0; r < rows; ++r)
            cost += fvect(r) * fvect(r);
        cost *= 0.5;
        if (cost < bestCost) {
            best = m_MeanTransforms;
            bestCost = cost;
        }
        // A non-finite cost gives no usable step.
        if (!std::isfinite(cost))
            break;

        if (cols > 0) {
            for (std::size_t r = 0; r < rows; ++r)
                rhs[r] = -fvect(r);
            std::vector<double> step(cols);
            if (m_UseSparseSolver) {
                sparseSolver.solve(rows, cols, entries, rhs.data(), step.data());
            } else {
                const qv::LSQSolver<double> solver(qv::LSQSolver<double>::Qr);
                const MatrixType& a = cols == freeCols ? jmat : jsolved;
                solver.solve(rows, cols, &a.data()[0], rhs.data());
                std::copy(rhs.begin(), rhs.begin() + cols, step.begin());
            }
            for (std::size_t k = 0; k < n; ++k)
                if (compact[k] >= 0)
                    for (std::size_t c = 0; c < 3; ++c)
                        x[_freeColumn(k) + c] = step[compact[k] + c];
        }
        if (!std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); }))
            break;

        for (std::size_t j = 0; j + 1 < n; ++j) {
            const std::size_t k = j < m_RootId ? j : j + 1;
            Triple fk = meanrigid_detail::placement(m_MeanTransforms, k);
            Block jl(3, 3);
            qv::JL_Rigid_b(fk, jl);
            Triple xj;
            xj(0) = x[3 * j], xj(1) = x[3 * j + 1], xj(2) = x[3 * j + 2];
            const Triple df = boost::numeric::ublas::prod(boost::numeric::ublas::trans(jl), xj);
            if (m_Verbose > 1) {
                std::cout << " prev MeanTrsf[" << j << "] = [" << m_MeanTransforms(3 * j) << ", "
                          << m_MeanTransforms(3 * j + 1) << ", " << m_MeanTransforms(3 * j + 2) << "]\n";
                std::cout << " dF" << j << " = [" << df(0) << ", " << df(1) << ", " << df(2) << "]" << std::endl;
            }
            Triple updated;
            qv::s_ComposeRigid_b(fk, df, updated);
            for (std::size_t c = 0; c < 3; ++c)
                m_MeanTransforms(3 * k + c) = updated(c);
        }
        ++pass;
        double norm2 = 0.0;
        for (double v : x)
            norm2 += v * v;
        adjustment = std::sqrt(norm2) / std::sqrt(double(n - 1));
        if (m_Verbose >= 1) {
            std::cout << "Norm of adjustment = " << adjustment << "\n";
            std::cout << "Mu^2/sqrt(numFrames-1) = " << cost / std::sqrt(double(n - 1)) << std::endl;
        }
    } while (adjustment > m_MaxDiff && pass <= m_MaxIter);

    m_MeanTransforms = best;
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::MakeInitialGuess()
{
    const RegistrationGraphType& g = *m_RegistrationGraph;
    typedef typename boost::graph_traits<RegistrationGraphType>::edge_descriptor Edge;
    // Weight 1 - confidence: the tree of largest total confidence.
    auto weight =
        boost::make_function_property_map<Edge, double>([&g](const Edge& e) { return 1.0 - g[e].confidence; });
    std::vector<Edge> tree;
    boost::kruskal_minimum_spanning_tree(g, std::back_inserter(tree), boost::weight_map(weight));

    RegistrationGraphType treeGraph(m_NumberOfFrames);
    for (const Edge& e : tree)
        boost::add_edge(boost::source(e, g), boost::target(e, g), g[e], treeGraph);

    ParametersVectorType params(3 * std::size_t(m_NumberOfFrames));
    params.clear();
    if (m_NumberOfFrames > 0) {
        std::vector<boost::default_color_type> colors(m_NumberOfFrames);
        boost::depth_first_search(
            treeGraph, dfs_compose_visitor(&params),
            boost::make_iterator_property_map(colors.begin(), boost::get(boost::vertex_index, treeGraph)),
            boost::vertex(m_RootId, treeGraph));
    }
    m_MeanTransforms = params;
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::_printFrames() const
{
    for (std::size_t k = 0; k < m_NumberOfFrames; ++k)
        std::cout << "Frame " << k << " : [" << m_MeanTransforms(3 * k) << ", " << m_MeanTransforms(3 * k + 1) << ", "
                  << m_MeanTransforms(3 * k + 2) << "]" << std::endl;
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::ComputeMeanParameters(bool init)
{
    // A root outside the frames would index past the placements.
    if (m_NumberOfFrames == 0 || m_RootId >= m_NumberOfFrames)
        QV_ITK_EXCEPTION(<< "Bad Initialization");
    if (init) {
        if (m_Verbose >= 1)
            std::cout << "\nGet an initial guess for the position of each frame" << std::endl;
        MakeInitialGuess();
        if (m_Verbose > 1)
            _printFrames();
    } else {
        _checkPlacements();
    }
    if (m_Verbose >= 1)
        std::cout << "\nCompute mean parameters" << std::endl;
    Mu2GaussNewtonOptimization();
    if (m_Verbose > 1)
        _printFrames();
    if (m_Verbose >= 1) {
        const ParametersVectorType var = ComputeVarianceEstimate();
        std::cout << "\nVariance estimate: [" << var(0) << ", " << var(1) << "]" << std::endl;
        std::cout << "Used variance:     [" << m_Sigma2Angle << ", " << m_Sigma2Trans << "]\n" << std::endl;
    }
}

template <class TRigid2dParam>
bool MeanRigid2DTransforms<TRigid2dParam>::IsPossibleOutlier(PairwiseRegistrationParametersType regResult) const
{
    double mu2ji = 0.0;
    ComputeMu2ji(regResult, mu2ji);
    if (m_Verbose >= 1)
        std::cout << "Mu2ji = " << mu2ji << std::endl;
    return mu2ji > 54.0;
}

template <class TRigid2dParam>
typename MeanRigid2DTransforms<TRigid2dParam>::ParametersVectorType MeanRigid2DTransforms<
    TRigid2dParam>::ComputeVarianceEstimate() const
{
    double angle = 0.0;
    double trans = 0.0;
    double count = 0.0;
    for (auto e : boost::make_iterator_range(boost::edges(*m_RegistrationGraph))) {
        const PairwiseRegistrationParametersType& r = (*m_RegistrationGraph)[e];
        if (!(r.confidence > 0.0))
            continue;
        TRigid2dParam er;
        ComputeERji(r, er);
        angle += er(0) * er(0);
        trans += er(1) * er(1) + er(2) * er(2);
        count += 1.0;
    }
    ParametersVectorType v(2);
    v(0) = angle / count;
    v(1) = trans / (2.0 * count);
    return v;
}

template <class TRigid2dParam>
TRigid2dParam MeanRigid2DTransforms<TRigid2dParam>::GetGlobalParameters(std::size_t frame) const
{
    if (frame >= m_MeanTransforms.size() / 3)
        QV_ITK_EXCEPTION(<< "Requested Information has not been computed");
    TRigid2dParam p;
    for (std::size_t c = 0; c < 3; ++c)
        p(c) = m_MeanTransforms(3 * frame + c);
    return p;
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::SetGlobalParameters(std::vector<TRigid2dParam> globparam)
{
    if (globparam.size() != m_NumberOfFrames)
        QV_ITK_EXCEPTION(<< "Wrong input size");
    ParametersVectorType params(3 * globparam.size());
    for (std::size_t k = 0; k < globparam.size(); ++k)
        for (std::size_t c = 0; c < 3; ++c)
            params(3 * k + c) = globparam[k](c);
    m_MeanTransforms = params;
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::_updateGraphCenterDist()
{
    RegistrationGraphType& g = *m_RegistrationGraph;
    for (auto e : boost::make_iterator_range(boost::edges(g))) {
        PairwiseRegistrationParametersType& r = g[e];
        if (r.confidence > 0.0) {
            TRigid2dParam fji;
            ComputeFji(r.movingID, r.fixedID, fji);
            r.graphCenterDist = std::sqrt(fji(1) * fji(1) + fji(2) * fji(2));
        } else {
            r.graphCenterDist = std::numeric_limits<double>::max();
        }
    }
}

namespace meanrigid_detail {

// Calls visit(i, j, ratio) for every candidate pair j < i not joined by an edge, closer than
// radius, in scan order (i ascending, then j ascending).
template <class Graph, class Weights, class Self, class Visit>
void scanCandidates(const Graph& g, Weights weights, const Self& self, std::size_t n, double radius, Visit visit)
{
    const double inf = std::numeric_limits<double>::max();
    std::vector<double> dist(n);
    for (std::size_t i = 1; i < n; ++i) {
        boost::dijkstra_shortest_paths(
            g, boost::vertex(i, g),
            boost::weight_map(weights)
                .distance_map(boost::make_iterator_property_map(dist.begin(), boost::get(boost::vertex_index, g)))
                .distance_combine(boost::closed_plus<double>(inf))
                .distance_inf(inf));
        for (std::size_t j = 0; j < i; ++j) {
            if (boost::edge(i, j, g).second)
                continue;
            boost::numeric::ublas::c_vector<double, 3> fij;
            self.ComputeFji(i, j, fij);
            const double d = std::sqrt(fij(1) * fij(1) + fij(2) * fij(2));
            if (!(d < radius))
                continue;
            visit(i, j, d / dist[j]);
        }
    }
}

} // namespace meanrigid_detail

template <class TRigid2dParam>
typename MeanRigid2DTransforms<TRigid2dParam>::VertexPairType MeanRigid2DTransforms<
    TRigid2dParam>::GetNextMostInformativePair()
{
    VertexPairType best(0, 0);
    double bestRatio = std::numeric_limits<double>::max();
    if (m_NumberOfFrames >= 2) {
        _updateGraphCenterDist();
        meanrigid_detail::scanCandidates(*m_RegistrationGraph, _centerDistMap(), *this, m_NumberOfFrames,
                                         m_FrameInnerRadius, [&](std::size_t i, std::size_t j, double ratio) {
                                             if (!(ratio < bestRatio))
                                                 return;
                                             bestRatio = ratio;
                                             best =
                                                 std::rand() > 1073741822 ? VertexPairType(j, i) : VertexPairType(i, j);
                                         });
    }
    if (m_Verbose >= 1)
        std::cout << "Next Pair [" << best.first << ", " << best.second << "] - ratio :" << bestRatio << std::endl;
    if (m_NumberOfFrames < 2 || bestRatio > m_InformationThreshold)
        return VertexPairType(0, 0);
    return best;
}

template <class TRigid2dParam>
void MeanRigid2DTransforms<TRigid2dParam>::GetNextMostInformativePairs(std::vector<VertexPairType>& v)
{
    const std::size_t k = v.size();
    if (k == 0)
        return;
    const double inf = std::numeric_limits<double>::max();
    std::priority_queue<VertexPairInformationType> heap;
    for (std::size_t n = 0; n < k; ++n)
        heap.push(VertexPairInformationType {0, 0, inf});
    _updateGraphCenterDist();
    meanrigid_detail::scanCandidates(*m_RegistrationGraph, _centerDistMap(), *this, m_NumberOfFrames,
                                     m_FrameInnerRadius, [&](std::size_t i, std::size_t j, double ratio) {
                                         if (!(ratio < heap.top().ratio))
                                             return;
                                         heap.pop();
                                         if (std::rand() > 1073741822)
                                             heap.push(VertexPairInformationType {j, i, ratio});
                                         else
                                             heap.push(VertexPairInformationType {i, j, ratio});
                                     });
    std::vector<VertexPairInformationType> sorted;
    sorted.reserve(k);
    while (!heap.empty()) {
        sorted.push_back(heap.top());
        heap.pop();
    }
    std::reverse(sorted.begin(), sorted.end());
    for (std::size_t n = 0; n < k; ++n)
        v[n] = m_InformationThreshold >= sorted[n].ratio ? VertexPairType(sorted[n].vertex1, sorted[n].vertex2)
                                                         : VertexPairType(0, 0);
}

} // namespace itk

#endif
