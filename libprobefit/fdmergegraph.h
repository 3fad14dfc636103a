#ifndef QV_LIBPROBEFIT_FDMERGEGRAPH_H
#define QV_LIBPROBEFIT_FDMERGEGRAPH_H

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace qv {

// Region adjacency graph of a fibre label image (0 background), built once. Surfaces S
// count interior pixels; the common boundary P(a, b) counts a's pixels with a pixel of b in
// their 3×3 neighbourhood (not symmetric); B(n) = sum of P(n, m) over n's neighbours;
// C(n) = B(n)² / S(n) and C(a, b) = (B(a) + B(b) - P(a, b) - P(b, a))² / (S(a) + S(b))
// (smaller is more compact). mergeNodes() absorbs under-sized regions into the neighbour
// giving the most compact union, with the parameters of the "calibration" section.
// A graph without regions has all statistics 0. One thread; no lock.
class FdMergeGraph
{
public:
    FdMergeGraph();

    // From a 2-D label image buffered whole; the one-pixel frame is never a centre pixel.
    // Returns 0.
    template <class TImage>
    int build(TImage* compo);

    // Over the labels 1 … n - 1 (merged and empty ones with their 0); 0 and 0 without labels.
    void surfaceStats(float& mean, float& stdev);
    int compactness();
    void compStats(float& mean, float& stdev);
    // Appends the labels with S < threshold in increasing order; threshold 0 means
    // mean - standard deviation of the surfaces. Returns 0.
    int smallestNodes(std::list<int>& nodeList, int threshold);

    // Bad labels are logged ("FDMERGEGRAPH") and give 0, 0 and -1 respectively.
    int boundary(int n);
    float compactness(int n);
    float compactness(std::pair<int, int> edge);
    float compactness(int n1, int n2);

    // Region edge.first is absorbed by edge.second. Returns 0.
    int merge(std::pair<int, int>& edge);
    // Returns the number of merges.
    int mergeNodes();
    // mergeTab[l] = the label l was last merged into (l itself while it exists). Returns 0.
    int mergeTable(std::vector<unsigned int>& mergeTab);
    void getCompactness(std::vector<float>& _fiberC);
    void print();

private:
    int& _peri(int a, int b) { return _commonPeri[std::make_pair(a, b)]; }

    std::vector<std::set<int>> _neigh;
    std::vector<std::uint32_t> _index;
    std::vector<int> _surface;
    std::vector<float> _compactness;
    std::vector<bool> _valid;
    std::map<std::pair<int, int>, int> _commonPeri;
    float _surfMean = 0.f, _surfStdev = 0.f;
    float _compMean = 0.f, _compStdev = 0.f;
};

// Follows every entry of a merge table to the end of its chain (the label t with
// mergeTab[t] = t), so each label maps to the region that finally holds its pixels; label 0
// maps to 0.
void resolveMergeChains(std::vector<unsigned int>& mergeTab);

} // namespace qv

#endif
