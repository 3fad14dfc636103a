/*
 * Grows one scene outwards from a centre frame by registering neighbouring frames two at a time.
 * FindScene clips the window to the movie, has the base compute movie and then frame statistics,
 * and runs ComputeValidLinksProperties and ComputeScene, in that order. These steps share state:
 * the window bounds index the base's m_FramesProps, and the scene bounds must agree with the
 * number of pairs in m_LinkProps. On a new finder, either of the last two steps called alone ends
 * in the SCENEFIND refusal.
 */
#ifndef LIBTILEMERGE_ZRVONESCENEFINDER_HXX
#define LIBTILEMERGE_ZRVONESCENEFINDER_HXX

#include <libtilemerge/zrvonescenefinder.h>
#include <libtilemerge/zrvscenefinderlinks.hxx>

#include <libbasics/baseexception.h>
#include <libbasics/logorigin.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libutilkit/progressreporter.h>

#include <algorithm>
#include <iostream>

namespace qv {

namespace onescenefinder_detail {

// The finder has no logger of its own: its refusals go to the base's.
[[noreturn]] inline void throwInconsistentOneSceneFrame()
{
    QV_THROW(BaseException, Logger::logger("mosaicing.scenefinderbase"), IMPROCESS, QStringLiteral("SCENEFIND"),
             QStringLiteral("Attempting to create an inconsistent frame."), QString());
}

} // namespace onescenefinder_detail

// The bounds start at -1, which the later steps refuse, so a finder that has not run cannot pass
// for one with a result. By default the window spans 51 frames: 40 before the centre, the centre,
// and 10 after it.
template <class TReadPixelType>
OneSceneFinder<TReadPixelType>::OneSceneFinder(const QString& inputfile)
    : Superclass(inputfile), m_LeftMargin(40), m_RightMargin(10), m_LeftBound(-1), m_RightBound(-1),
      m_NbFramesToProcess(-1), m_SceneStart(-1), m_SceneEnd(-1)
{}

template <class TReadPixelType>
OneSceneFinder<TReadPixelType>::~OneSceneFinder()
{
    // An exception leaving a destructor would end the program, so a failure while closing is
    // swallowed.
    try {
        this->CloseFiles();
    } catch (...) {}
}

template <class TReadPixelType>
typename OneSceneFinder<TReadPixelType>::SceneProps OneSceneFinder<TReadPixelType>::FindScene(
    const unsigned int& centerindex, ProgressReporter* reporter)
{
    const std::int64_t nbFrames = this->m_ird.nbFrames();
    if (static_cast<std::int64_t>(centerindex) >= nbFrames)
        onescenefinder_detail::throwInconsistentOneSceneFrame();
    const std::int64_t c = centerindex;
    // Signed 64-bit arithmetic keeps the subtraction from wrapping near the start of the movie.
    // With margins 40 and 10 in a movie of 100 frames, centre 5 gives [0, 16) and centre 95 gives
    // [55, 100).
    m_LeftBound = static_cast<std::int32_t>(std::max<std::int64_t>(0, c - m_LeftMargin));
    m_RightBound = static_cast<std::int32_t>(std::min<std::int64_t>(c + m_RightMargin + 1, nbFrames));
    if (this->m_Verbose > 2)
        std::cout << "bounds: " << m_LeftBound << "x" << m_RightBound << std::endl;
    // Cleared before the work starts, so that an exception further on leaves no scene bounds from
    // an earlier call.
    m_SceneStart = -1;
    m_SceneEnd = -1;
    m_NbFramesToProcess = m_RightBound - m_LeftBound;

    this->ComputeGlobalMovieProperties();
    const unsigned int first = static_cast<unsigned int>(m_LeftBound), end = static_cast<unsigned int>(m_RightBound);
    // The progress shares add up to 1: 0.05 for the movie statistics, 0.1 for the frames, 0.8 for
    // the links and 0.05 at the end.
    if (reporter) {
        reporter->increment(0.05f);
        ProgressReporter frames = reporter->subtask(0.1f);
        ProgressReporter links = reporter->subtask(0.8f);
        this->ComputeFramesProperties(first, end, &frames);
        ComputeValidLinksProperties(centerindex, &links);
    } else {
        this->ComputeFramesProperties(first, end, nullptr);
        ComputeValidLinksProperties(centerindex, nullptr);
    }
    SceneProps props;
    ComputeScene(props);
    if (reporter)
        reporter->increment(0.05f);
    return props;
}

// Walks right from the centre, then left, keeping the last accepted frame in image 0 and reading
// the next candidate into image 1. In each stored pair, first goes from the lower frame to the
// higher and second goes back. If the centre itself is low-signal, both walks stop at once and the
// scene is that single frame without links.
template <class TReadPixelType>
void OneSceneFinder<TReadPixelType>::ComputeValidLinksProperties(const unsigned int& centerindex,
                                                                 ProgressReporter* reporter)
{
    namespace l = scenefinderlinks_detail;
    typedef typename Superclass::ReaderType ReaderType;
    const auto unit = ReaderType::RasterCoordinatesUnitSpacing;
    const std::int32_t c = static_cast<std::int32_t>(centerindex);
    // m_FramesProps must cover exactly the window, because the lookup below subtracts m_LeftBound:
    // in a window starting at 55, frame 95 is entry 40.
    if (m_LeftBound < 0 || c < m_LeftBound || c >= m_RightBound ||
        this->m_FramesProps.size() != static_cast<std::size_t>(m_RightBound - m_LeftBound))
        onescenefinder_detail::throwInconsistentOneSceneFrame();
    const auto frame = [this](std::int32_t idx) -> const typename Superclass::FrameProps& {
        return this->m_FramesProps[static_cast<std::size_t>(idx - m_LeftBound)];
    };

    this->m_LinkProps.clear();
    l::SceneLinkRegistrar<TReadPixelType> links(*this, this->m_GlobalMovieProps, this->m_UseMask, this->m_UseESM,
                                                this->m_UseDownsampleNormXCorr2);
    std::pair<LinkProps, LinkProps> lp_pair;
    this->_readFrame(links.image(0), centerindex, unit);
    links.prepare();
    links.normalize(0, frame(c).mean);
    if (reporter)
        reporter->increment(0.1f);
    // A window of one frame has no couple: its share goes at once.
    const bool onlyCentre = m_NbFramesToProcess <= 1;
    const float inc = onlyCentre ? 0.0f : 0.9f / static_cast<float>(m_NbFramesToProcess - 1);
    if (onlyCentre && reporter)
        reporter->increment(0.9f);
    // Pays out the share of the couples a side skipped by stopping early. In a window of 16 frames
    // a couple is worth 0.06, so a side of 10 couples that stops after 4 has reported 0.24 and
    // gets 0.36 here. The max absorbs float rounding that could make the rest slightly negative.
    const auto reportRest = [&](std::int32_t couples, float sumedinc) {
        if (reporter && !onlyCentre)
            reporter->increment(std::max(0.0, couples * static_cast<double>(0.9f) / (m_NbFramesToProcess - 1) -
                                                  static_cast<double>(sumedinc)));
    };
    // Expects frame a, already normalised, in image 0, so that just b has to be read. Both links
    // are reset first because the caller reuses the same pair for each couple.
    const auto registerCouple = [&](std::int32_t a, std::int32_t b, LinkProps& ab, LinkProps& ba) {
        this->_readFrame(links.image(1), static_cast<unsigned int>(b), unit);
        links.normalize(1, frame(b).mean);
        ab = LinkProps();
        ab.from = static_cast<std::uint32_t>(a);
        ab.to = static_cast<std::uint32_t>(b);
        links.registerLink(0, 0, ab);
        ba = LinkProps();
        ba.from = static_cast<std::uint32_t>(b);
        ba.to = static_cast<std::uint32_t>(a);
        links.registerLink(1, 1, ba);
    };

    // Towards the end of the movie.
    float sumedinc = 0.0f;
    for (std::int32_t idx = c, idxp1 = c + 1;; ++idx, ++idxp1) {
        if (idxp1 >= m_RightBound) {
            m_SceneEnd = m_RightBound - 1;
            if (this->m_Verbose > 1)
                std::cout << "Scene ends here (bound reached): " << m_SceneEnd << std::endl;
            break;
        }
        if (frame(idx).lowSignal || frame(idxp1).lowSignal) {
            m_SceneEnd = idx;
            if (this->m_Verbose > 1)
                std::cout << "Scene ends here (low signal): " << idx << std::endl;
            break;
        }
        registerCouple(idx, idxp1, lp_pair.first, lp_pair.second);
        if (this->m_Verbose > 2) {
            l::printSceneLink("lpF: ", lp_pair.first);
            l::printSceneLink("lpB: ", lp_pair.second);
        }
        if (!this->IsLinkPairValid(lp_pair)) {
            // The rejected pair is not stored, so the number of pairs so far stays equal to
            // m_SceneEnd - c.
            m_SceneEnd = idx;
            if (this->m_Verbose > 1)
                std::cout << "Scene ends here (lp pair not valid): " << idx << std::endl;
            break;
        }
        this->m_LinkProps.push_back(lp_pair);
        // The frame just accepted takes over image 0 for the next couple. Without the swap the
        // next link would be registered from the wrong frame.
        links.swapRoles();
        if (reporter) {
            reporter->increment(inc);
            sumedinc += inc;
        }
    }
    reportRest(m_RightBound - c - 1, sumedinc);

    // Towards the start: the centre frame again, the swaps having moved it.
    this->_readFrame(links.image(0), centerindex, unit);
    links.normalize(0, frame(c).mean);
    sumedinc = 0.0f;
    for (std::int32_t idx = c, idxm1 = c - 1;; --idx, --idxm1) {
        if (idxm1 < m_LeftBound) {
            m_SceneStart = m_LeftBound;
            if (this->m_Verbose > 1)
                std::cout << "Scene starts here (bound reached): " << m_LeftBound << std::endl;
            break;
        }
        if (frame(idx).lowSignal || frame(idxm1).lowSignal) {
            m_SceneStart = idx;
            if (this->m_Verbose > 1)
                std::cout << "Scene starts here (low signal): " << idx << std::endl;
            break;
        }
        // The outputs are passed in reverse because a is the higher frame here: second receives
        // idx to idxm1, and first receives idxm1 to idx, as in the walk to the right.
        registerCouple(idx, idxm1, lp_pair.second, lp_pair.first);
        if (this->m_Verbose > 2) {
            l::printSceneLink("lpB: ", lp_pair.second);
            l::printSceneLink("lpF: ", lp_pair.first);
        }
        if (!this->IsLinkPairValid(lp_pair)) {
            m_SceneStart = idx;
            if (this->m_Verbose > 1)
                std::cout << "Scene starts here (lp pair not valid): " << idx << std::endl;
            break;
        }
        // Inserted at the front so that, after the walk, entry i links frames m_SceneStart + i and
        // m_SceneStart + i + 1.
        this->m_LinkProps.insert(this->m_LinkProps.begin(), lp_pair);
        links.swapRoles();
        if (reporter) {
            reporter->increment(inc);
            sumedinc += inc;
        }
    }
    reportRest(c - m_LeftBound, sumedinc);
}

template <class TReadPixelType>
void OneSceneFinder<TReadPixelType>::ComputeScene(SceneProps& props)
{
    // A chain of frames needs one pair fewer than it has frames: a scene from 12 to 15 must come
    // with 3 pairs.
    if (m_SceneStart < 0 || m_SceneEnd < m_SceneStart ||
        this->m_LinkProps.size() != static_cast<std::size_t>(m_SceneEnd - m_SceneStart))
        onescenefinder_detail::throwInconsistentOneSceneFrame();
    props.first = static_cast<std::uint32_t>(m_SceneStart);
    props.last = static_cast<std::uint32_t>(m_SceneEnd);
    scenefinderlinks_detail::placeSceneFrames(props, this->m_LinkProps.data(), this->m_LinkProps.size(),
                                              this->m_GlobalMovieProps.imWidth, this->m_GlobalMovieProps.imHeight);
    // A box beyond the size limit keeps pixarea 0; the scene is returned all the same.
    this->ComputeExtraSceneProperties(props);
}

} // namespace qv

#endif
