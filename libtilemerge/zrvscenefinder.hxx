/*
 * Turns frame statistics and frame-to-frame translations into a ranked list of scenes, and exports
 * the three tables as CSV. Both search entry points fill the inherited m_GlobalMovieProps first,
 * then the frame and link vectors, and end in ComputeScenes, which reads all of them. Element i of
 * m_LinkProps holds the forward and backward link between frames i and i + 1, so n frames have n -
 * 1 pairs; the validity flags and the frame placement use the same indexing. Single steps can be
 * called on their own, and size checks throw when the links do not match the frame count.
 */
#ifndef LIBTILEMERGE_ZRVSCENEFINDER_HXX
#define LIBTILEMERGE_ZRVSCENEFINDER_HXX

#include <libtilemerge/zrvscenefinder.h>
#include <libtilemerge/zrvscenefinderlinks.hxx>

#include <libbasics/baseexception.h>
#include <libbasics/logorigin.h>
#include <libbasics/mathutil.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libutilkit/csvwriter.h>
#include <libutilkit/progressreporter.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace qv {

namespace scenefinder_detail {

inline const Logger* sceneFinderLogger()
{
    // Looked up on the first call only; later calls reuse the pointer.
    static const Logger* const s_logger = Logger::logger("mosaicing.scenefinder");
    return s_logger;
}

[[noreturn]] inline void throwInconsistentSceneFinder()
{
    QV_THROW(BaseException, sceneFinderLogger(), IMPROCESS, QStringLiteral("SCENEFIND"),
             QStringLiteral("Attempting to create an inconsistent SceneFinder."), QString());
}

[[noreturn]] inline void throwInconsistentSceneFrame()
{
    QV_THROW(BaseException, sceneFinderLogger(), IMPROCESS, QStringLiteral("SCENEFIND"),
             QStringLiteral("Attempting to create an inconsistent frame."), QString());
}

// No speed, no rotation (NaN counts as one) and a finite position.
inline bool isPureTranslation(const MosGlobalParam& p)
{
    return p.speed_x == 0.0 && p.speed_y == 0.0 && p.rot_angle == 0.0 && std::isfinite(p.trans_x) &&
           std::isfinite(p.trans_y);
}

} // namespace scenefinder_detail

template <class TReadPixelType>
SceneFinder<TReadPixelType>::SceneFinder(const QString& inputfile) : Superclass(inputfile)
{}

// Destructors are noexcept by default, so an exception leaving CloseFiles would terminate the
// program; it is swallowed here.
template <class TReadPixelType>
SceneFinder<TReadPixelType>::~SceneFinder()
{
    try {
        this->CloseFiles();
    } catch (...) {}
}

// The order matters: the movie properties supply the frame count, registration normalises with the
// frame means, and ComputeScenes needs the low-signal flags. The progress shares add up to one:
// 0.05 + 0.1 + 0.8 + 0.05.
template <class TReadPixelType>
void SceneFinder<TReadPixelType>::FindScenes(ProgressReporter* reporter)
{
    this->ComputeGlobalMovieProperties();
    const unsigned int n = this->m_GlobalMovieProps.nbFrames;
    if (reporter) {
        reporter->increment(0.05f);
        ProgressReporter frames = reporter->subtask(0.1f);
        ProgressReporter links = reporter->subtask(0.8f);
        this->ComputeFramesProperties(0, n, &frames);
        ComputeLinkProperties(&links);
    } else {
        this->ComputeFramesProperties(0, n, nullptr);
        ComputeLinkProperties(nullptr);
    }
    ComputeScenes();
    if (reporter)
        reporter->increment(0.05f);
}

// BasicInitialization already stores the translations, so the link step only adds errors to them.
// The progress shares are 0.1 + 0.2 + 0.5 + 0.2 = 1.
template <class TReadPixelType>
void SceneFinder<TReadPixelType>::FindScenesFromInitSceneInfo(const MovieSceneInfo& scinfo, ProgressReporter* reporter)
{
    BasicInitialization(scinfo);
    const unsigned int n = this->m_GlobalMovieProps.nbFrames;
    if (reporter) {
        reporter->increment(0.1f);
        ProgressReporter frames = reporter->subtask(0.2f);
        ProgressReporter links = reporter->subtask(0.5f);
        this->ComputeFramesProperties(0, n, &frames);
        ComputeLinkPropertiesWithSceneInfoInit(&links);
    } else {
        this->ComputeFramesProperties(0, n, nullptr);
        ComputeLinkPropertiesWithSceneInfoInit(nullptr);
    }
    ComputeScenes();
    if (reporter)
        reporter->increment(0.2f);
}

template <class TReadPixelType>
void SceneFinder<TReadPixelType>::BasicInitialization(const MovieSceneInfo& scinfo)
{
    namespace d = scenefinder_detail;
    this->ComputeGlobalMovieProperties();
    const std::uint32_t n = this->m_GlobalMovieProps.nbFrames;
    const std::vector<MosGlobalParam> params = scinfo.GetGlobalParameters();
    if (scinfo.GetFirstIdx() != 0 || scinfo.GetLastIdx() != n - 1 || scinfo.GetSkippedFrames() != 0 ||
        params.size() != n)
        d::throwInconsistentSceneFinder();

    // Replaces links of an earlier search. Error fields start at zero and stay so until
    // ComputeLinkPropertiesWithSceneInfoInit runs.
    this->m_LinkProps.assign(n - 1, std::pair<LinkProps, LinkProps>());
    // Frame 0 is checked here because the loop starts at 1 and only reads it as a predecessor.
    if (!d::isPureTranslation(params[0]))
        d::throwInconsistentSceneFinder();
    const double sx = this->m_GlobalMovieProps.spacing_x, sy = this->m_GlobalMovieProps.spacing_y;
    for (std::uint32_t idx = 1; idx < n; ++idx) {
        if (!d::isPureTranslation(params[idx]))
            d::throwInconsistentSceneFinder();
        // Stored positions are in field-of-view units, links in pixels.
        const double dx = (params[idx].trans_x - params[idx - 1].trans_x) / sx;
        // With a spacing of 0.5, positions 10.0 and 13.2 give a step of 6.4 pixels, stored as 6
        // forward and -6 backward.
        const double dy = (params[idx].trans_y - params[idx - 1].trans_y) / sy;
        // Finite positions can still give a non-finite step, through a zero spacing or an
        // overflowing difference.
        if (!std::isfinite(dx) || !std::isfinite(dy))
            d::throwInconsistentSceneFinder();
        auto& pair = this->m_LinkProps[idx - 1];
        pair.first.from = idx - 1;
        pair.first.to = idx;
        pair.first.tx = iRound(dx);
        pair.first.ty = iRound(dy);
        pair.second.from = idx;
        pair.second.to = idx - 1;
        // The backward link negates the rounded forward value, so the two cancel instead of being
        // rounded separately. Negating in double avoids the integer overflow that -2147483648
        // would cause.
        pair.second.tx = saturatingCast<std::int32_t>(-static_cast<double>(pair.first.tx));
        pair.second.ty = saturatingCast<std::int32_t>(-static_cast<double>(pair.first.ty));
    }
}

template <class TReadPixelType>
void SceneFinder<TReadPixelType>::ComputeLinkPropertiesWithSceneInfoInit(ProgressReporter* reporter)
{
    const std::uint32_t n = this->m_GlobalMovieProps.nbFrames;
    // n == 0 is tested first because n - 1 would wrap around in unsigned arithmetic.
    if (n == 0 || this->m_LinkProps.size() != n - 1)
        scenefinder_detail::throwInconsistentSceneFinder();
    typedef typename Superclass::ReaderType ReaderType;
    typename Superclass::ImageType::Pointer image0, image1;
    this->_readFrame(image0, 0, ReaderType::RasterCoordinatesUnitSpacing);
    // Two increments per pair: 11 frames make 10 pairs and 20 increments of 0.05. A single frame
    // has no pair, and the test avoids dividing by zero.
    const double repinc = n > 1 ? 0.5 / (n - 1) : 0.0;
    for (std::uint32_t idx = 1; idx < n; ++idx) {
        this->_readFrame(image1, idx, ReaderType::RasterCoordinatesUnitSpacing);
        // Only the error fields are written, so the translations set from the scene information
        // survive, and nxcc and cc keep their 0.
        this->ComputeLinkInfoFromReg(image0, image1, this->m_LinkProps[idx - 1].first);
        if (reporter)
            reporter->increment(repinc);
        this->ComputeLinkInfoFromReg(image1, image0, this->m_LinkProps[idx - 1].second);
        if (reporter)
            reporter->increment(repinc);
        // The current frame becomes the predecessor of the next one, so each frame is read once
        // and two images are enough.
        std::swap(image0, image1);
    }
}

template <class TReadPixelType>
void SceneFinder<TReadPixelType>::ComputeLinkProperties(ProgressReporter* reporter)
{
    namespace l = scenefinderlinks_detail;
    typedef typename Superclass::ReaderType ReaderType;
    const std::uint32_t n = this->m_GlobalMovieProps.nbFrames;
    if (n == 0 || this->m_FramesProps.size() != n)
        scenefinder_detail::throwInconsistentSceneFrame();

    // Cleared before the set-up, so that a failure there leaves no links of an earlier search
    // behind; ComputeScenes then refuses a movie of two or more frames.
    this->m_LinkProps.clear();
    l::SceneLinkRegistrar<TReadPixelType> links(*this, this->m_GlobalMovieProps, this->m_UseMask, this->m_UseESM,
                                                this->m_UseDownsampleNormXCorr2);
    this->_readFrame(links.image(0), 0, ReaderType::RasterCoordinatesUnitSpacing);
    links.prepare();
    this->m_LinkProps.assign(n - 1, std::pair<LinkProps, LinkProps>());
    links.normalize(0, this->m_FramesProps[0].mean);
    if (reporter)
        reporter->increment(0.1f);
    const float inc = n > 1 ? 0.9f / static_cast<float>(n - 1) : 0.0f;

    for (std::uint32_t idx = 1; idx < n; ++idx) {
        this->_readFrame(links.image(1), idx, ReaderType::RasterCoordinatesUnitSpacing);
        links.normalize(1, this->m_FramesProps[idx].mean);

        LinkProps lp;
        lp.from = idx - 1;
        lp.to = idx;
        links.registerLink(0, 0, lp);
        this->m_LinkProps[idx - 1].first = lp;
        if (this->m_Verbose > 2)
            l::printSceneLink("lpF: ", lp);

        // Starts from a fresh record so that no forward result carries over into the backward
        // link.
        lp = LinkProps();
        lp.from = idx;
        lp.to = idx - 1;
        links.registerLink(1, 1, lp);
        this->m_LinkProps[idx - 1].second = lp;
        if (this->m_Verbose > 2)
            l::printSceneLink("lpB: ", lp);

        // Frame idx must be image 0 in the next round, since the loop reads each new frame into
        // image 1.
        links.swapRoles();
        if (reporter)
            reporter->increment(inc);
    }
}

// Link i joins frames i and i + 1, so a bad frame k clears flags k - 1 and k. With 5 frames and
// frame 2 bad, flags 1 and 2 go, leaving the runs 0-1, 2 and 3-4. The first and last frames have
// one link each.
template <class TReadPixelType>
void SceneFinder<TReadPixelType>::CutLinksWithBadFrames(std::vector<bool>& validlink) const
{
    const std::uint32_t n = this->m_GlobalMovieProps.nbFrames;
    validlink.assign(n > 0 ? n - 1 : 0, true);
    for (const FrameProps& fp : this->m_FramesProps) {
        if (!fp.lowSignal || fp.idx >= n)
            continue;
        if (fp.idx > 0)
            validlink[fp.idx - 1] = false;
        if (fp.idx + 1 < n)
            validlink[fp.idx] = false;
    }
}

// Repeats a pass over the whole movie until no scene of several frames is too large. Flags are
// only ever cleared, and each repeat has cut at least one more link, so the loop ends after at
// most n passes.
template <class TReadPixelType>
void SceneFinder<TReadPixelType>::ComputeScenes()
{
    const std::uint32_t n = this->m_GlobalMovieProps.nbFrames;
    if (n == 0 || this->m_LinkProps.size() != n - 1)
        scenefinder_detail::throwInconsistentSceneFrame();
    m_SceneProps.clear();
    std::vector<bool> validlink;
    CutLinksWithBadFrames(validlink);

    std::vector<unsigned int> toolongscenes;
    const auto complete = [&](SceneProps& sp) {
        ComputeBasicSceneProperties(sp);
        // A single frame cannot be split: it stays, with pixarea 0.
        if (!this->ComputeExtraSceneProperties(sp) && sp.last > sp.first) {
            // The midpoint rounds down and is therefore a link inside the scene: 4-9 is cut at
            // link 6 and becomes 4-6 and 7-9. This pass has already gone by that link, so the cut
            // takes effect in the next one.
            validlink[(sp.first + sp.last) / 2] = false;
            toolongscenes.push_back(static_cast<unsigned int>(m_SceneProps.size()));
        }
        m_SceneProps.push_back(sp);
    };
    do {
        m_SceneProps.clear();
        toolongscenes.clear();
        SceneProps sp;
        sp.first = 0;
        for (std::uint32_t idx = 0; idx + 1 < n; ++idx) {
            // A link already cut is not tested again; otherwise a good registration could rejoin a
            // low-signal frame or a halved scene.
            if (validlink[idx])
                validlink[idx] = this->IsLinkPairValid(this->m_LinkProps[idx]);
            if (validlink[idx])
                continue;
            sp.last = idx;
            complete(sp);
            sp = SceneProps();
            sp.first = idx + 1;
        }
        // No broken link follows the last frame, so the last scene is closed here. For a one-frame
        // movie it is the only scene.
        sp.last = n - 1;
        complete(sp);
    } while (!toolongscenes.empty());

    // Equal areas are common: every frame of a probe held still covers the same pixels. Among
    // them the scene of more frames comes first (then the earlier one), so that a reader who
    // stops at the first one-frame scene never misses a longer scene behind it.
    std::sort(m_SceneProps.begin(), m_SceneProps.end(), [](const SceneProps& a, const SceneProps& b) {
        if (a > b)
            return true;
        if (b > a)
            return false;
        // Scenes never share a first frame, so this last key settles every tie and the order does
        // not depend on std::sort, which is not stable.
        const std::uint32_t na = a.last - a.first, nb = b.last - b.first;
        return na != nb ? na > nb : a.first < b.first;
    });
}

template <class TReadPixelType>
void SceneFinder<TReadPixelType>::ComputeBasicSceneProperties(SceneProps& sp) const
{
    // Scene 4-9 uses the five links 4 to 8, hence the check that last does not exceed the number
    // of links. A one-frame scene uses none, and its pointer offset stays 0.
    const std::size_t count = sp.last > sp.first ? sp.last - sp.first : 0;
    if (count > 0 && sp.last > this->m_LinkProps.size())
        scenefinder_detail::throwInconsistentSceneFrame();
    scenefinderlinks_detail::placeSceneFrames(sp, this->m_LinkProps.data() + (count > 0 ? sp.first : 0), count,
                                              this->m_GlobalMovieProps.imWidth, this->m_GlobalMovieProps.imHeight);
}

template <class TReadPixelType>
bool SceneFinder<TReadPixelType>::ComputeSceneProperties(SceneProps& sp) const
{
    ComputeBasicSceneProperties(sp);
    // Runs second because the covered area is counted within the box of the placed frames. On
    // false the positions and the box remain usable.
    return this->ComputeExtraSceneProperties(sp);
}

template <class TReadPixelType>
typename SceneFinder<TReadPixelType>::SceneProps SceneFinder<TReadPixelType>::GetBasicSceneProperties(
    const unsigned int& firstFrame, const unsigned int& lastFrame) const
{
    // The last test catches a movie whose statistics are known but whose links have not been
    // computed.
    if (lastFrame >= this->m_GlobalMovieProps.nbFrames || firstFrame >= lastFrame ||
        lastFrame > this->m_LinkProps.size())
        scenefinder_detail::throwInconsistentSceneFrame();
    SceneProps sp;
    sp.first = firstFrame;
    sp.last = lastFrame;
    ComputeBasicSceneProperties(sp);
    return sp;
}

template <class TReadPixelType>
MovieSceneInfo SceneFinder<TReadPixelType>::GetMovieSceneInfo(const unsigned int& firstFrame,
                                                              const unsigned int& lastFrame) const
{
    return Superclass::GetMovieSceneInfo(GetBasicSceneProperties(firstFrame, lastFrame));
}

template <class TReadPixelType>
MovieSceneInfo SceneFinder<TReadPixelType>::GetMovieSceneInfo() const
{
    // Before the movie statistics exist, nbFrames is 0 and the last index wraps to 4294967295,
    // which GetBasicSceneProperties refuses. A one-frame movie is refused too, as first must be
    // below last.
    return GetMovieSceneInfo(0u, this->m_GlobalMovieProps.nbFrames - 1u);
}

template <class TReadPixelType>
void SceneFinder<TReadPixelType>::_writeCsv(const std::string& path, const CsvTable& table, const char* what) const
{
    CSVWriter csvwriter;
    // close is part of the condition, so an error that only shows up on closing also counts as a
    // failed write.
    if (csvwriter.open(path) && csvwriter.write(table, ',') && csvwriter.close())
        return;
    std::cout << "An error occured while writing the " << what << " info file" << std::endl;
    csvwriter.close();
    QV_THROW(BaseException, scenefinder_detail::sceneFinderLogger(), IMPROCESS, QStringLiteral("SCENEFIND"),
             QStringLiteral("Could not write csv file."), QString());
}

template <class TReadPixelType>
void SceneFinder<TReadPixelType>::FramesPropertiesToCSV(const std::string& str) const
{
    // The braces select the initializer-list constructor: the table starts with one row, the
    // header.
    CsvTable framesinfo {FrameProps::GetHeader()};
    for (const FrameProps& fp : this->m_FramesProps)
        framesinfo.push_back(fp.ToStringVect());
    _writeCsv(str, framesinfo, "frames");
}

template <class TReadPixelType>
void SceneFinder<TReadPixelType>::LinksPropertiesToCSV(const std::string& str) const
{
    CsvTable linksinfo {LinkProps::GetHeader()};
    for (const auto& pair : this->m_LinkProps) {
        // Pair k fills rows 2k + 1 and 2k + 2 below the header row 0, forward link first.
        linksinfo.push_back(pair.first.ToStringVect());
        linksinfo.push_back(pair.second.ToStringVect());
    }
    _writeCsv(str, linksinfo, "links");
}

template <class TReadPixelType>
void SceneFinder<TReadPixelType>::ScenesPropertiesToCSV(const std::string& str) const
{
    CsvTable scenesinfo {SceneProps::GetHeader()};
    // Rows follow the ranking by area, not the time order; before a search only the header is
    // written.
    for (const SceneProps& sp : m_SceneProps)
        scenesinfo.push_back(sp.ToStringVect());
    _writeCsv(str, scenesinfo, "scenes");
}

} // namespace qv

#endif
