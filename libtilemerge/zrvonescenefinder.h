#ifndef LIBTILEMERGE_ZRVONESCENEFINDER_H
#define LIBTILEMERGE_ZRVONESCENEFINDER_H

#include <libtilemerge/zrvscenefinderbase.h>

#include <cstdint>

namespace qv {

// Finds the one scene around a centre frame: inside a window of m_LeftMargin frames before and
// m_RightMargin frames after the centre, it registers one couple of neighbouring frames at a
// time, first towards the end of the movie, then towards its start, and stops each side at a
// low-signal frame, at a couple whose link pair fails, or at the window's edge. Failures are
// those of the base (logged on "mosaicing.scenefinderbase"). One thread at a time.
template <class TReadPixelType>
class OneSceneFinder : public SceneFinderBase<TReadPixelType>
{
public:
    typedef SceneFinderBase<TReadPixelType> Superclass;
    typedef typename Superclass::SceneProps SceneProps;
    typedef typename Superclass::LinkProps LinkProps;

    explicit OneSceneFinder(const QString& inputfile);
    ~OneSceneFinder() override;

    void SetLeftMargin(const unsigned int& m) { m_LeftMargin = m; }
    unsigned int GetLeftMargin() const { return m_LeftMargin; }
    void SetRightMargin(const unsigned int& m) { m_RightMargin = m; }
    unsigned int GetRightMargin() const { return m_RightMargin; }

    // The scene holding frame centerindex, which must be a frame of the movie ("SCENEFIND",
    // refused before any frame is read). reporter may be null.
    SceneProps FindScene(const unsigned int& centerindex, ProgressReporter* reporter);

    // Grows the scene around the centre: m_LinkProps, m_SceneStart and m_SceneEnd. Needs the
    // movie statistics and those of the window's frames.
    void ComputeValidLinksProperties(const unsigned int& centerindex, ProgressReporter* reporter);
    // props from m_SceneStart, m_SceneEnd and m_LinkProps.
    void ComputeScene(SceneProps& props);

protected:
    std::uint32_t m_LeftMargin;
    std::uint32_t m_RightMargin;
    std::int32_t m_LeftBound;  // first frame of the window
    std::int32_t m_RightBound; // end of the window (exclusive)
    std::int32_t m_NbFramesToProcess;
    std::int32_t m_SceneStart; // -1 while not found
    std::int32_t m_SceneEnd;   // inclusive; -1 while not found
};

extern template class OneSceneFinder<short>;
extern template class OneSceneFinder<unsigned short>;

} // namespace qv

#endif
