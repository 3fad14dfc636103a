#ifndef LIBTILEMERGE_ZRVSCENEFINDER_H
#define LIBTILEMERGE_ZRVSCENEFINDER_H

#include <libtilemerge/zrvscenefinderbase.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {

// Cuts a whole movie into scenes: runs of consecutive frames whose neighbours are joined by a
// valid link pair (a whole-pixel translation each way, with its errors). The links come from
// FFT correlation of every neighbouring couple (optionally downsampled, optionally refined by
// ESM) or from a scene information of the whole movie stored by an earlier search. Scenes
// wider or higher than m_MaxSceneWidthOrHeight are halved until they fit (a single frame is
// kept as it is, with pixarea 0), then ranked by covered area, largest first. Failures are
// logged on "mosaicing.scenefinder" (origin IMPROCESS) and thrown. One thread at a time.
template <class TReadPixelType>
class SceneFinder : public SceneFinderBase<TReadPixelType>
{
public:
    typedef SceneFinderBase<TReadPixelType> Superclass;
    typedef typename Superclass::SceneProps SceneProps;
    typedef typename Superclass::LinkProps LinkProps;
    typedef typename Superclass::FrameProps FrameProps;

    explicit SceneFinder(const QString& inputfile);
    ~SceneFinder() override;

    // Statistics, links by registration and scenes. reporter may be null.
    void FindScenes(ProgressReporter* reporter);
    // The same with the link translations of scinfo, which must cover the whole movie with one
    // pure translation per frame ("SCENEFIND"); nothing is registered.
    void FindScenesFromInitSceneInfo(const MovieSceneInfo& scinfo, ProgressReporter* reporter);

    // The scenes of the last search, largest covered area first.
    const std::vector<SceneProps>& GetSortedScenesVect() const { return m_SceneProps; }
    // Positions and box of frames firstFrame .. lastFrame (firstFrame < lastFrame < frame count);
    // pixarea stays 0.
    SceneProps GetBasicSceneProperties(const unsigned int& firstFrame, const unsigned int& lastFrame) const;
    // One position per frame of the movie, the form FindScenesFromInitSceneInfo takes.
    MovieSceneInfo GetMovieSceneInfo() const;
    MovieSceneInfo GetMovieSceneInfo(const unsigned int& firstFrame, const unsigned int& lastFrame) const;
    using Superclass::GetMovieSceneInfo;

    bool ComputeSceneProperties(SceneProps& sp) const;
    // nbFrames - 1 flags, those of the links touching a low-signal frame cleared.
    void CutLinksWithBadFrames(std::vector<bool>& validlink) const;
    void ComputeScenes();
    void ComputeBasicSceneProperties(SceneProps& sp) const;

    // Computes the movie statistics and the link translations of scinfo.
    void BasicInitialization(const MovieSceneInfo& scinfo);
    // Error fields of the links BasicInitialization prepared.
    void ComputeLinkPropertiesWithSceneInfoInit(ProgressReporter* reporter);
    // Every link pair by registration.
    void ComputeLinkProperties(ProgressReporter* reporter);

    // Comma-separated reports of the frames, the links (two rows per pair) and the scenes;
    // "Could not write csv file." ("SCENEFIND") when the file cannot be written.
    void FramesPropertiesToCSV(const std::string& str) const;
    void LinksPropertiesToCSV(const std::string& str) const;
    void ScenesPropertiesToCSV(const std::string& str) const;

protected:
    typedef std::vector<std::vector<std::string>> CsvTable;
    void _writeCsv(const std::string& path, const CsvTable& table, const char* what) const;

    std::vector<SceneProps> m_SceneProps;
};

extern template class SceneFinder<short>;
extern template class SceneFinder<unsigned short>;

} // namespace qv

#endif
