/*
 * Turns a label image into an adjacency graph and folds small regions into their neighbours.
 * build() must run first; it fills parallel vectors indexed by label, with slot 0 for the
 * background, and a map of directed contact counts keyed by label pair. mergeNodes() takes
 * candidates from smallestNodes(), rates each union with compactness() and applies the best one
 * through merge(), which rewrites the graph in place and leaves a link in _index. mergeTable()
 * copies those links, and resolveMergeChains() turns them into final labels.
 */
#include <libprobefit/fdmergegraph.h>

#include <libjournal/logger.h>
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/componenttables.h>

#include <itkConstNeighborhoodIterator.h>
#include <itkImage.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkNeighborhoodAlgorithm.h>

#include <cmath>
#include <iostream>

namespace qv {

namespace {

Logger* fdMergeGraphLogger()
{
    static Logger* const log = Logger::logger("calibration.fdmergegraph");
    return log;
}

void logError(const char* message)
{
    QV_LOG_ERROR(fdMergeGraphLogger(), SOFTWARE, QStringLiteral("FDMERGEGRAPH"), QString::fromLatin1(message));
}

// Mean and standard deviation over entries 1 … n - 1; 0 and 0 for fewer than two entries.
template <class TSum, class TVector>
void meanStdev(const TVector& values, float& mean, float& stdev)
{
    const std::size_t n = values.size();
    if (n < 2) {
        mean = stdev = 0.f;
        return;
    }
    // For {0, 2, 4} the sums are 6 and 20 over a count of 2, which gives mean 3, variance 10 - 9 =
    // 1 and deviation 1.
    TSum sum = 0, sum2 = 0;
    for (std::size_t i = 1; i < n; ++i) {
        sum += static_cast<TSum>(values[i]);
        sum2 += static_cast<TSum>(values[i]) * static_cast<TSum>(values[i]);
    }
    const long double count = static_cast<long double>(n - 1);
    const long double m = static_cast<long double>(sum) / count;
    const long double var = static_cast<long double>(sum2) / count - m * m;
    mean = static_cast<float>(m);
    // Rounding can push the variance of nearly equal values just below 0, and the square root
    // would then be NaN.
    stdev = static_cast<float>(std::sqrt(std::max(var, 0.0L)));
}

} // namespace

FdMergeGraph::FdMergeGraph() = default;

template <class TImage>
int FdMergeGraph::build(TImage* compo)
{
    using FacesCalculator = itk::NeighborhoodAlgorithm::ImageBoundaryFacesCalculator<TImage>;
    typename TImage::SizeType radius;
    radius.Fill(1);
    FacesCalculator calculator;
    // The first face is the region whose 3×3 neighbourhoods lie wholly inside the image, so the
    // pixel loop needs no bounds checks.
    const auto faces = calculator(compo, compo->GetLargestPossibleRegion(), radius);
    auto calc = itk::MinimumMaximumImageCalculator<TImage>::New();
    calc->SetImage(compo);
    calc->SetRegion(compo->GetLargestPossibleRegion());
    calc->ComputeMaximum();
    const std::size_t size = static_cast<std::size_t>(calc->GetMaximum()) + 1;

    // Cutting the vectors down to slot 0 first makes the second resize create fresh entries for
    // all labels; a plain resize would keep the old values of existing slots.
    _neigh.resize(std::min<std::size_t>(_neigh.size(), 1));
    _surface.resize(std::min<std::size_t>(_surface.size(), 1));
    _valid.resize(std::min<std::size_t>(_valid.size(), 1));
    _neigh.resize(size);
    _surface.resize(size, 0);
    _valid.resize(size, false);

    const auto& region = compo->GetLargestPossibleRegion();
    const long w = static_cast<long>(region.GetSize(0));
    const auto* px = compo->GetBufferPointer();
    if (!faces.empty()) {
        const auto& inner = faces.front();
        const long x0 = inner.GetIndex(0) - region.GetIndex(0), y0 = inner.GetIndex(1) - region.GetIndex(1);
        const long x1 = x0 + static_cast<long>(inner.GetSize(0)), y1 = y0 + static_cast<long>(inner.GetSize(1));
        // Contacts per region as small (label, count) lists, moved into the map at the end:
        // a region touches few others, so a linear search beats a map lookup per pixel.
        std::vector<std::vector<std::pair<int, int>>> contacts(size);
        // Eight slots are enough, as a 3×3 neighbourhood has eight pixels besides its centre.
        int found[8];
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x) {
                const int c = static_cast<int>(px[y * w + x]);
                if (c == 0)
                    continue;
                ++_surface[c];
                _valid[c] = true;
                int nb = 0;
                for (long dy = -1; dy <= 1; ++dy)
                    for (long dx = -1; dx <= 1; ++dx) {
                        const int l = static_cast<int>(px[(y + dy) * w + x + dx]);
                        // A label counts once per centre pixel: a pixel of region 3 with two
                        // neighbours in 5 and one in 7 adds 1 to P(3, 5) and 1 to P(3, 7).
                        if (l == 0 || l == c || std::find(found, found + nb, l) != found + nb)
                            continue;
                        found[nb++] = l;
                    }
                auto& list = contacts[static_cast<std::size_t>(c)];
                for (int i = 0; i < nb; ++i) {
                    auto it = std::find_if(list.begin(), list.end(),
                                           [&](const std::pair<int, int>& e) { return e.first == found[i]; });
                    if (it == list.end())
                        list.emplace_back(found[i], 1);
                    else
                        ++it->second;
                }
            }
        for (std::size_t c = 1; c < size; ++c)
            for (const auto& e : contacts[c]) {
                _neigh[c].insert(e.first);
                _peri(static_cast<int>(c), e.first) += e.second;
            }
    }
    _index.resize(_neigh.size());
    for (std::size_t i = 0; i < _index.size(); ++i)
        _index[i] = static_cast<std::uint32_t>(i);
    surfaceStats(_surfMean, _surfStdev);
    return 0;
}

// The template body is visible only here, so other source files can link build() only for image
// types instantiated in this one.
template int FdMergeGraph::build<CompoImageType>(CompoImageType*);

void FdMergeGraph::surfaceStats(float& mean, float& stdev)
{
    // 32-bit sums, as the surfaces are pixel counts of one frame.
    meanStdev<std::int32_t>(_surface, mean, stdev);
}

int FdMergeGraph::compactness()
{
    _compactness.resize(_neigh.size(), 0.f);
    for (std::size_t i = 1; i < _neigh.size(); ++i)
        if (_valid[i])
            _compactness[i] = compactness(static_cast<int>(i));
    return 0;
}

void FdMergeGraph::compStats(float& mean, float& stdev)
{
    if (_compactness.size() < 2)
        compactness();
    meanStdev<double>(_compactness, mean, stdev);
}

int FdMergeGraph::smallestNodes(std::list<int>& nodeList, int threshold)
{
    if (threshold == 0) {
        if (_surfMean <= 0.f || _surfStdev <= 0.f)
            surfaceStats(_surfMean, _surfStdev);
        // Mean 100 and deviation 30 give a limit of 70. With a positive limit, labels of surface 0
        // are listed too, so callers must check that a node is valid.
        threshold = static_cast<int>(_surfMean - _surfStdev);
    }
    for (std::size_t i = 1; i < _surface.size(); ++i)
        if (_surface[i] < threshold)
            nodeList.push_back(static_cast<int>(i));
    return 0;
}

int FdMergeGraph::boundary(int n)
{
    if (n == 0 || n < 0 || static_cast<std::size_t>(n) >= _neigh.size()) {
        logError("FdMergeGraph::bound( int n), Invalid node !");
        return 0;
    }
    int b = 0;
    // The set names the current neighbours; the map still holds counts of regions that were merged
    // away.
    for (int m : _neigh[n])
        b += _peri(n, m);
    return b;
}

float FdMergeGraph::compactness(int n)
{
    // Labels that are out of range, merged or without pixels return here, before boundary() could
    // log them or the division meet a zero surface.
    if (n <= 0 || static_cast<std::size_t>(n) >= _valid.size() || !_valid[n] || _surface[n] <= 0)
        return 0.f;
    const float b = static_cast<float>(boundary(n));
    return b * b / static_cast<float>(_surface[n]);
}

float FdMergeGraph::compactness(std::pair<int, int> edge)
{
    // Both labels must be in range, as they index the vectors unchecked; the two-argument overload
    // tests them first.
    const int a = edge.first, b = edge.second;
    if (!_valid[a] || !_valid[b]) {
        logError("FdMergeGraph::compactness(std::pair<int,int> edge), Invalid node !");
        return 0.f;
    }
    const float sa = static_cast<float>(_surface[a]), sb = static_cast<float>(_surface[b]);
    const float ba = static_cast<float>(boundary(a)), bb = static_cast<float>(boundary(b));
    const float pab = static_cast<float>(_peri(a, b));
    const int pba = _peri(b, a);
    // The shared border is counted from each side, so both counts come off. If a is one pixel
    // ringed by the eight pixels of b, which touches nothing else, P(a, b) = 1 and P(b, a) = 8,
    // and the union gives (1 + 8 - 1 - 8)² / 9 = 0.
    const float v = (ba + bb - pab) - static_cast<float>(pba);
    return v * v / (sa + sb);
}

float FdMergeGraph::compactness(int n1, int n2)
{
    const int size = static_cast<int>(_neigh.size());
    // The range tests must stay first, since they stop a bad label from indexing _valid. A 0 in n2
    // passes them but fails at _valid[0], which stays false.
    const bool acceptable = n1 > 0 && n1 < size && n2 >= 0 && n2 < size && _valid[n1] && _valid[n2];
    if (!acceptable) {
        logError("FdMergeGraph::compactness(int n1, int n2), Invalid node !");
        return -1.f;
    }
    if (_neigh[n1].count(n2) == 0) {
        logError("FdMergeGraph::compactness(int n1, int n2), Invalid edge !");
        return -1.f;
    }
    return compactness(std::make_pair(n1, n2));
}

int FdMergeGraph::merge(std::pair<int, int>& edge)
{
    const int a = edge.first, b = edge.second;
    // Only a's own link is set. If b is absorbed later, a still points to b, which is how chains
    // arise.
    _index[a] = _index[b];
    _valid[a] = false;
    _surface[b] += _surface[a];
    _surface[a] = 0;
    // The two must forget each other before the loop; otherwise b would turn up among a's
    // neighbours and become its own neighbour.
    _neigh[a].erase(b);
    _neigh[b].erase(a);
    for (int m : _neigh[a]) {
        _neigh[b].insert(m);
        _neigh[m].insert(b);
        _neigh[m].erase(a);
        const int pbm = _peri(a, m) + _peri(b, m);
        _peri(b, m) = pbm;
        // A pixel of m that touches both a and b counts twice from here on: P(m, a) = 3 and P(m,
        // b) = 2 give 5 even if one pixel is in both.
        const int pmb = _peri(m, a) + _peri(m, b);
        _peri(m, b) = pmb;
    }
    _neigh[a].clear();
    return 0;
}

int FdMergeGraph::mergeNodes()
{
    const AdjGraphParamConfiguration& conf = calibrationConfig().standard.adjgraphparam_configuration;
    std::list<int> candidate;
    // The product is cut to an integer, so a value between 0 and 1 arrives as 0 and selects the
    // default limit of smallestNodes().
    smallestNodes(candidate, static_cast<int>(conf._value_under_sized_factor * _surfMean));
    compStats(_compMean, _compStdev);
    const float threshTotSurf = conf._value_under_sized_filter_size_max * _surfStdev + _surfMean;
    const float threshCompHigh =
        static_cast<float>(conf._value_under_sized_filter_compact_max) * _compStdev + _compMean;
    const float d = conf._value_under_sized_mendatory_merge_offset;

    int nbMerges = 0;
    while (!candidate.empty()) {
        const int node = candidate.back();
        candidate.pop_back();
        // An earlier merge may have absorbed this candidate. One that absorbed others instead
        // stays in the list, so its surface is read only now.
        if (!_valid[node])
            continue;
        const int surf = _surface[node];
        struct Edge
        {
            int m;
            float compact;
            int size;
        };
        std::vector<Edge> edges;
        edges.reserve(_neigh[node].size());
        for (int m : _neigh[node])
            edges.push_back(Edge {m, compactness(std::make_pair(node, m)), surf + _surface[m]});

        const float k = static_cast<float>(_neigh[node].size());
        // A small surface and, for positive d, many neighbours push this below 0, and the merge
        // then skips the filters. With surface 20, mean 100 and d = 0.05, five neighbours give 0.2
        // - 0.25 - 0.05 = -0.1, while two give 0.05 and the filters apply.
        const float mergeCriterion = static_cast<float>(surf) / _surfMean - k * d - d;
        if (!(mergeCriterion < 0.f)) {
            std::vector<Edge> kept;
            for (const Edge& e : edges) {
                if (conf._value_under_sized_filter_size && static_cast<float>(e.size) > threshTotSurf)
                    continue;
                if (conf._value_under_sized_filter_compact && e.compact > threshCompHigh)
                    continue;
                if (conf._value_under_sized_filter_more_compact && e.compact > _compactness[e.m])
                    continue;
                kept.push_back(e);
            }
            edges.swap(kept);
        }
        float mincpct = 1000.0f;
        // (0, 0) stands for no choice, as candidates start at 1. It remains when no edge is left
        // or no union is below 1000. Equal values go to the lowest label, because the set is
        // walked in ascending order.
        std::pair<int, int> bestEdge(0, 0);
        for (const Edge& e : edges)
            if (e.compact < mincpct) {
                mincpct = e.compact;
                bestEdge = std::make_pair(node, e.m);
            }
        if (bestEdge != std::make_pair(0, 0)) {
            merge(bestEdge);
            ++nbMerges;
        }
    }
    return nbMerges;
}

int FdMergeGraph::mergeTable(std::vector<unsigned int>& mergeTab)
{
    mergeTab.assign(_index.begin(), _index.end());
    return 0;
}

void FdMergeGraph::getCompactness(std::vector<float>& _fiberC) { _fiberC = _compactness; }

void resolveMergeChains(std::vector<unsigned int>& mergeTab)
{
    // After merging 4 into 7 and then 7 into 2, entry 4 holds 7 and entry 7 holds 2; both end as
    // 2. The walk ends only if every entry is a valid index and every chain reaches a label that
    // maps to itself; a cycle would loop forever.
    for (std::size_t i = 1; i < mergeTab.size(); ++i) {
        unsigned int t = mergeTab[i];
        while (mergeTab[t] != t)
            t = mergeTab[t];
        mergeTab[i] = t;
    }
    if (!mergeTab.empty())
        mergeTab[0] = 0;
}

void FdMergeGraph::print()
{
    if (_compactness.size() < 2)
        compactness();
    // Merged labels are printed too, with surface 0 and no neighbours.
    for (std::size_t i = 1; i < _surface.size(); ++i) {
        std::cout << i << " " << _surface[i] << " " << _neigh[i].size() << " "
                  << static_cast<double>(compactness(static_cast<int>(i))) << std::endl;
        std::cout << "\t";
        for (int m : _neigh[i])
            std::cout << "+- " << m << " (" << _peri(static_cast<int>(i), m) << ") ";
        std::cout << std::endl;
    }
}

} // namespace qv
