#ifndef LIBTILEMERGE_ZRVMOSAICMAKER_H
#define LIBTILEMERGE_ZRVMOSAICMAKER_H

#include <libtilemerge/moviesceneinfo.h>
#include <libtilemerge/zrvMeanRigid2DTransforms.h>
#include <libtilemerge/zrvVectorFrame.h>
#include <libtilemerge/zrvpartialfreeformmosaicbuilder.h>

#include <libimagecore/itkimagereader.h>
#include <libmediaout/encoderffmpeg.h>

#include <itkArray.h>
#include <itkFixedArray.h>
#include <itkImage.h>
#include <itkImageMaskSpatialObject.h>
#include <itkImageRegion.h>
#include <itkIndex.h>
#include <itkPoint.h>
#include <itkSize.h>
#include <itkVector.h>
#include <itkVectorContainer.h>

#include <boost/numeric/ublas/vector.hpp>
#include <boost/shared_ptr.hpp>

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class ImageWriter;
class ProgressReporter;
class QvPalette;
class QvQImageExtractor;
class SimpleTaskManager;
template <class TInputPixel, class TWorkPixel>
class NormXCorr2;
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
class MultiResolutionESM2DTranslationRegistration;

// One mosaic run over a frame range of a movie: the movie, the range and the settings, the
// fibre geometry shared by every used frame, and the per-frame results the stages refine
// (placements, scan speeds, time stamps), indexed by used frame i = 0 .. N-1, movie frame
// first + i (skip + 1).
//
// Failures are logged on "mosaicing.mosaicmaker" (origin IMPROCESS), then thrown:
// IOFileException for file and frame access, RecoverableException for inconsistent requests.
// Threads: the stage task bodies run concurrently on the maker's task manager; frame reads are
// serialised by m_irdMutex, the shared pair graph, flags and partial mosaic builder by
// m_Mutex. Everything else runs on the caller's thread while no task runs. The library
// instantiates <float, short>.
template <class TProcPixelType, class TWritePixelType>
class ZRVMosaicMaker
{
public:
    typedef itk::Image<TProcPixelType, 2u> InputImageType;
    typedef typename InputImageType::Pointer InputImagePointer;
    typedef itk::VectorFrame<TProcPixelType, double, InputImageType> VectorFrameType;
    typedef typename VectorFrameType::Pointer VectorFramePointer;
    typedef typename VectorFrameType::PointsContainer PointsContainer;
    typedef typename VectorFrameType::PointDataContainer PointDataContainer;
    typedef ItkImageReader<float, double> ReaderType;
    typedef itk::Image<unsigned char, 2u> MaskImageType;
    typedef itk::ImageMaskSpatialObject<2u> MaskSpatialObjectType;
    typedef boost::numeric::ublas::c_vector<double, 3> LinearParametersType; // angle, x, y
    typedef itk::FixedArray<double, 2u> SpeedParametersType;                 // vx, vy
    typedef itk::MeanRigid2DTransforms<LinearParametersType> MeanRigid2DTransformsType;
    typedef typename MeanRigid2DTransformsType::PairwiseRegistrationParametersType PairwiseRegistrationParametersType;
    typedef itk::Array<double> TranslationType; // physical units
    typedef NormXCorr2<float, double> CorrelatorType;
    typedef MultiResolutionESM2DTranslationRegistration<float, unsigned char, double> TranslationRegistrationType;
    typedef PartialFreeFormMosaicBuilder<float, double, float> PartialMosaicBuilderType;
    typedef typename PartialMosaicBuilderType::PointSetType PointSetType;
    typedef typename PointSetType::Pointer PointSetPointer;
    typedef itk::Image<float, 2u> MosaicImageType;
    typedef itk::Vector<double, 2u> DisplacementType;
    typedef itk::Image<TWritePixelType, 2u> OutputImageType;

    // What WriteMosaic writes besides the file holding the mosaic image (B: base name of the
    // outputs, E: extension of the video format):
    //   OneFrameZRV                       B.zrv
    //   OneFrameZRVandStdVideoExport      B.zrv, keyhole video B_keyhole.E
    //   OneFrameZRVandGrowingVideoExport  B.zrv, growing video B_grow.E
    //   OneFrameZRVandBothVideoExports    B.zrv, both videos
    //   StdZRV                            B_keyhole.zrv: mosaic, keyhole frames, mosaic
    //   GrowingZRV                        B_grow.zrv: mosaic, growing frames, mosaic
    //   BothZRV                           B_keyhole.zrv and B_grow.zrv
    enum MosaicOutType
    {
        OneFrameZRV = 0,
        OneFrameZRVandStdVideoExport = 1,
        OneFrameZRVandGrowingVideoExport = 2,
        OneFrameZRVandBothVideoExports = 3,
        StdZRV = 4,
        GrowingZRV = 5,
        BothZRV = 6
    };

    // What the size guard does with a movie file that would reach the size limit.
    enum MovieSizeDecision
    {
        MovieSizeFits,          // the movies are written
        MovieSizeMosaicOnly,    // StdZRV: the file keeps the mosaic frame only
        MovieSizeMosaicRenamed, // GrowingZRV: the mosaic frame only, moved to B.zrv
        MovieSizeNoMovie        // BothZRV: no movie, the first file keeps the mosaic frame only
    };

    // Names of the outputs of one WriteMosaic call; all four are free when formed.
    struct OutputNames
    {
        QString stdZRV;             // B_keyhole.zrv for StdZRV and BothZRV, else B.zrv
        QString stdVideoExport;     // B_keyhole.E
        QString growingZRV;         // B_grow.zrv
        QString growingVideoExport; // B_grow.E
    };

    // Opens the movie and reads its geometry and fibre centres; the range is the whole movie.
    ZRVMosaicMaker(const QString& inputFile, const QString& outputFilePrefix, const QString& outputFileVisibleSuffix);
    virtual ~ZRVMosaicMaker();
    ZRVMosaicMaker(const ZRVMosaicMaker&) = delete;
    ZRVMosaicMaker& operator=(const ZRVMosaicMaker&) = delete;

    void CloseFiles();

    // Each setter recomputes N = (last - first) / (skip + 1) + 1. A first index at or above the
    // last becomes last - 1, a last index at or below the first becomes first + 1 (both with a
    // notice, both kept inside the movie); a last index above the current one selects the
    // movie's last frame.
    void SetFirstFrameIdx(unsigned int idx);
    void SetLastFrameIdx(unsigned int idx);
    void SetSkippedFrames(unsigned int skip);
    unsigned int GetFirstFrameIdx() const { return m_FirstFrameIdx; }
    unsigned int GetLastFrameIdx() const { return m_LastFrameIdx; }
    unsigned int GetSkippedFrames() const { return m_SkippedFrames; }
    unsigned int GetNumFrames() const { return m_NumFrames; }

    void UseTempFilesIfPossibleOn() { m_UseTempFilesIfPossible = true; }
    void UseTempFilesIfPossibleOff() { m_UseTempFilesIfPossible = false; }
    void SetVerbosity(unsigned int v) { m_Verbosity = v; }
    // -1, -2 and -3 (as signed) select the special runs of the pipeline.
    void SetNumberOfSpeedUpdates(unsigned int n) { m_NumberOfSpeedUpdates = n; }
    void SetNumberOfFrameToMosaicLinearRegistrationLoops(unsigned int n)
    {
        m_NumberOfFrameToMosaicLinearRegistrationLoops = n;
    }
    void SetNumberOfFrameToMosaicFreeFormRegistrationLoops(unsigned int n)
    {
        m_NumberOfFrameToMosaicFreeFormRegistrationLoops = n;
    }
    void SetUseStrictFrameTimer(bool strict) { m_UseStrictFrameTimer = strict; }
    void SetMaskingErosionRadius(const double& radius) { m_MaskingErosionRadius = radius; }
    void SetPutLogoOnExports(bool on) { m_PutLogoOnExports = on; }
    void PutLogoOnExportsOn() { m_PutLogoOnExports = true; }
    void PutLogoOnExportsOff() { m_PutLogoOnExports = false; }
    bool GetPutLogoOnExports() const { return m_PutLogoOnExports; }
    void SetKeepAllFibers(bool keep) { m_KeepAllFibers = keep; }
    bool GetKeepAllFibers() const { return m_KeepAllFibers; }
    void SetVideoExportFormat(EncoderFFMpeg::ExportFormat format) { m_VideoExportFormat = format; }
    EncoderFFMpeg::ExportFormat GetVideoExportFormat() const { return m_VideoExportFormat; }
    void SetTaskManager(boost::shared_ptr<SimpleTaskManager> manager) { m_TaskManager = manager; }
    SimpleTaskManager* GetTaskManager() const { return m_TaskManager.get(); }

    // Keeps a copy; fullyTrust makes it replace the translation stage.
    void SetInitMovieSceneInfo(MovieSceneInfo info, bool fullyTrust);

    // Eroded fibre mask from used frame 0; keeps only the fibres inside it and fixes the
    // inter-core distance. Must run before the stages.
    void ComputeAndUseMask();

    // First stage of a run: checks the range against the initial scene information, makes the
    // time stamps, the fibre offsets, the outside value and N zero placements and speeds.
    // Leaves the placements and speeds as they were when it fails.
    void Initialize(ProgressReporter reporter);
    // Time stamp of every used frame (microseconds) and the vertical scan time.
    void MakeFrameTimerVector();

    // A new fibre point set of used frame i sharing the maker's centre list. Thread-safe.
    VectorFramePointer GetUsedInputVectorFrame(unsigned int i);

    // Per used frame: angle, speed x, speed y, x, y, tab-separated. Nothing when the file
    // cannot be opened.
    void WriteTextInfo(const char* path);

    // Stage files: true when reuse is on and the file at path holds this run's range and
    // initial scene information (expected: its text archive, or empty without one); record then
    // holds it. Never throws: a bad file is a warning.
    bool LoadTempFileIfPossible(const QString& path, const std::string& expectedComment, MovieSceneInfo& record);
    // Saves the current placements and speeds with this run's range; failures propagate.
    void WriteSceneInfo(const QString& path);

    // Task body: registers the temporal pairs (u, u + 1), first <= u < last, by translation and
    // stores each pair's translation P(u) - P(u + 1) in placement u + 1 (angle of placement u).
    void ThreadedTemporalNeighborsTranslationRegistration(unsigned int first, unsigned int last,
                                                          ProgressReporter reporter);
    // Multi-resolution ESM of B onto A from the best candidates (physical translations).
    PairwiseRegistrationParametersType PairRegTransOnly(unsigned int a, const VectorFrameType* frameA, unsigned int b,
                                                        const VectorFrameType* frameB,
                                                        const std::vector<TranslationType>& candidates,
                                                        ProgressReporter reporter);
    // FFT normalised cross-correlation of the zero-mean frames; confidence is the squared peak,
    // 0 for a pair without a correlation peak (a flat or dark frame).
    PairwiseRegistrationParametersType PairRegTransOnlyFFT(unsigned int a, const VectorFrameType* frameA,
                                                           unsigned int b, const VectorFrameType* frameB,
                                                           CorrelatorType& correlator);

    // Speed-deformed rigid registration of moving frame b onto fixed frame a, started from
    // their current placements; the result models F_b^-1 o F_a.
    PairwiseRegistrationParametersType PairRegSpeedDeformed(unsigned int fixedIdx, unsigned int movingIdx,
                                                            ProgressReporter reporter);
    // Task bodies of a speed-update loop; they add their edges to graph under m_Mutex.
    void ThreadedTemporalNeighborsSpeedUpdate(MeanRigid2DTransformsType* graph, unsigned int k,
                                              ProgressReporter reporter);
    void ThreadedSpatialNeighborsSpeedUpdate(MeanRigid2DTransformsType* graph, unsigned int a, unsigned int b,
                                             ProgressReporter reporter);
    // New speeds from the placements and the frame times, then new placements anchored on root.
    void UpdateSpeedAndPositionsFromNewPositions(unsigned int root);

    // Every used frame but regframeID, placed by its current parameters, interpolated into
    // m_TempPartialMosaic over regframeID's footprint widened by 20 % of its span per side.
    // sigma in pixels; negative: half the inter-core distance.
    void ConstructPartialLinearMosaic(double sigma, unsigned int regframeID);
    // Refines the angle and translation of frameID against the mosaic of the others (speed
    // kept); the result stays within pi / 10 and 5/8 of the field of view of the start.
    // Runs on the caller's thread; never for two frames at once.
    void FrameToMosaicLinearRegistration(unsigned int frameID, ProgressReporter reporter);
    // A new vector frame of frameID whose point k is centre k + displacement k (mosaic
    // coordinates once the free-form stage is set up).
    VectorFramePointer MakeWarpedFrame(unsigned int frameID);
    PointSetPointer MakeWarpedPointSet(unsigned int frameID);

    // Displacements of the linear placement, active pixels, Voronoi labels of the fibres, and
    // the partial mosaic builder filled with every frame.
    void InitFreeFormTransformations();
    // The mosaic of every other frame around regFrame (frameID's warped frame), 10 pixels
    // beyond it per side, cropped to the builder's canvas; uncovered pixels hold regFrame's
    // mean value. Safe to call from concurrent tasks.
    MosaicImageType::Pointer ConstructPartialFreeFormMosaic(double sigma, unsigned int regframeID,
                                                            VectorFrameType& regFrame);
    // Task body: sparse demons of frameID against the partial mosaic; its displacements and
    // its builder entry change together, only when the registration succeeded.
    void FrameToMosaicFreeFormRegistration(unsigned int frameID, ProgressReporter reporter);

    // The whole registration pipeline (initialisation, translation, speed-update, linear and
    // free-form stages) with stage files; reporter may be null. The callback may be called
    // from several threads at once and may throw to cancel.
    void ComputeMosaic(ProgressReporter* reporter);

    // Output stage, after ComputeMosaic: the final mosaic as a one-frame movie file, and the
    // keyhole and growing movies (movie files or videos) outtype asks for. mosaicZrvFileName
    // receives the name of the file holding the mosaic image, as soon as it exists. reporterptr
    // may be null; its callback is taken over and may throw to cancel. On failure the movies
    // and videos being written are removed and the mosaic image stays delivered.
    void WriteMosaic(MosaicOutType outtype, QString& mosaicZrvFileName, ProgressReporter* reporterptr);
    // The names the last WriteMosaic formed (empty until it formed them): all four were free
    // then, so a file under one of them now is one that call wrote, finished or not.
    const OutputNames& GetLastOutputNames() const { return m_LastOutputNames; }

    // Pixel region of the grid (origin, spacing, size) that the bounding box of the points
    // covers, grown by margin pixels on each side: the index is clamped at 0, the size at the
    // grid's far edge.
    static itk::ImageRegion<2u> ComputePointSetRegion(const PointSetType* pointSet, const itk::Point<double, 2u>& origin,
                                                      const itk::Vector<double, 2u>& spacing,
                                                      const itk::Size<2u>& size, std::uint32_t margin);

    // Size guard of the movie files: a movie of numFrames frames of width x height 16-bit
    // pixels after a mosaic file of mosaicFileBytes bytes, plus 16 MiB of headroom, must not
    // exceed limitBytes. Types without a movie file always fit.
    static MovieSizeDecision MovieSizeGuard(MosaicOutType outtype, std::uint64_t width, std::uint64_t height,
                                            std::uint64_t numFrames, std::uint64_t mosaicFileBytes,
                                            std::uint64_t limitBytes = 2147483648ull);

protected:
    // Progress and special runs decoded from the number of speed updates.
    struct PipelinePlan
    {
        std::uint32_t speedLoops; // loops actually run
        bool spatialPairs;        // spatial pairs in the loops
        bool chainedSpeeds;       // UpdateSpeedAndPositionsFromNewPositions between stages
        bool special;             // -1, -2 or -3
        double wt, ws, total;     // weights of the translation stage, a speed loop, the run
    };
    static PipelinePlan _pipelinePlan(std::uint32_t speedUpdates, bool trustedSceneInfo, std::uint32_t linearLoops,
                                      std::uint32_t freeFormLoops);
    // Pair ranges [first, last) of the translation tasks; neighbouring ranges share a pair.
    static std::vector<std::pair<unsigned int, unsigned int>> _translationChunks(unsigned int n,
                                                                                  unsigned int threads);
    // Frames of a free-form loop in queueing order: stride max(1, n / threads).
    static std::vector<unsigned int> _freeFormOrder(unsigned int n, unsigned int threads);
    // Batches of at most `threads` pairs from next (a (0, 0) pair ends the list) while fewer
    // than 2 n pairs are open; queue(a, b, share) gets 4 / (n T) per pair within 4 / T. Returns
    // the number of pairs queued. wait() runs after every batch.
    static unsigned int _spatialPairBatches(unsigned int n, unsigned int threads, double total,
                                            const std::function<void(std::vector<std::pair<unsigned int, unsigned int>>&)>& next,
                                            const std::function<void(unsigned int, unsigned int, double)>& queue,
                                            const std::function<void()>& wait);
    // What follows one run of the linear stage from init to p: a coarse run strictly inside
    // the bounds goes on at full resolution; any run beyond a bound is replaced by the bounded
    // optimisation; otherwise p is stored.
    enum LinearNextStep
    {
        LinearStore,
        LinearFullResolutionRun,
        LinearBoundedRun
    };
    LinearNextStep _linearNextStep(const itk::Array<double>& p, const itk::Array<double>& init, bool coarse) const;
    // Translation task body: with results, the pair results are collected there instead of
    // being stored in the placements. draws: the two rand() values of the random first
    // prediction, drawn by the caller (so that concurrent tasks do not share the generator's
    // order); null: drawn here.
    void _registerTranslationRange(unsigned int first, unsigned int last, ProgressReporter reporter,
                                   std::vector<PairwiseRegistrationParametersType>* results,
                                   const std::pair<int, int>* draws);
    // Stores translation results of the tasks (in range order): each entry keeps the
    // highest-confidence result, the earlier range's on a tie.
    void _storeTranslationResults(const std::vector<std::vector<PairwiseRegistrationParametersType>>& results);
    void _takeStageParameters(const MovieSceneInfo& record);
    // Called by ComputeMosaic on its own thread after each computed step: "translation"
    // (chained pair translations), "speeds" (chained speed model before loop `loop`),
    // "temporal" and "spatial" (averaging of speed loop `loop`, with its object), "linear".
    // Does nothing; diagnostics override it.
    virtual void _stepDone(const char* step, std::uint32_t loop, const MeanRigid2DTransformsType* averaging)
    {
        (void)step, (void)loop, (void)averaging;
    }

    // Output base name: prefix, "_mos<first>x<last>", "z<skip>", and the visible suffix or the
    // loop counts.
    QString _outputBaseName() const;
    // The four output names, with the first counter "(k)" at which none of them exists (nor
    // is the input movie).
    OutputNames _outputNames(MosaicOutType outtype) const;
    // Image extractor of the video exports of a width x height mosaic: the palette with an
    // automatic range over a sample of fibre pixels (fibre positions as x, y pairs), the
    // outside value as mask level below minPix, the logo on request, at most 2046 pixels per
    // side, a scale bar when fovx > 0.
    std::unique_ptr<QvQImageExtractor> _videoExtractor(std::uint32_t width, std::uint32_t height,
                                                       const QvPalette& palette, TWritePixelType minPix, float fovx,
                                                       float fovy, const std::vector<float>& normfibers) const;
    // Video image size of a mosaic: false when it is kept, else the aspect-keeping size with
    // the longest side 2046.
    static bool _videoImageSize(unsigned int& width, unsigned int& height);

    void _updateNumFrames();
    unsigned int _movieFrameIndex(unsigned int i) const;
    // Scene-information folder, "/scinfo_", the movie's base name and the run key.
    QString _stageFilePrefix() const;
    // Text archive of the initial scene information, empty without one.
    std::string _initSceneInfoText() const;
    // Stored P(u) - P(u + 1) of the initial scene information.
    TranslationType _sceneInfoTranslation(unsigned int u) const;
    // Ratio of the time gap after used frame u to the gap before it; 1 for u = 0 and when the
    // ratio is undefined (repeated stamps).
    double _timeRatio(unsigned int u) const;
    // first, then the constant-speed prediction and its double (kept below 1.5 h), each only
    // when it differs from the entry before it by more than 1e-10.
    static std::vector<TranslationType> _translationCandidates(const TranslationType& first,
                                                               const TranslationType& prediction, double h);
    // Whether a backward temporal measure is a possible outlier (h: half the smaller field).
    static bool _isBackwardOutlier(const PairwiseRegistrationParametersType& r, double h);
    // The angle within a of theta0, the translation within (bx, by) of 0; bounds included.
    static bool _withinRigidBounds(const itk::Array<double>& p, double theta0, double a, double bx, double by);
    // Adds a spatial measure to graph under m_Mutex, its confidence filtered by the graph.
    void _addSpatialEdge(MeanRigid2DTransformsType* graph, PairwiseRegistrationParametersType r);
    // The measures of a temporal speed-update task: (k, k + 1) and, when made, (k + 1, k - 1)
    // with its outlier rule applied.
    struct TemporalMeasures
    {
        PairwiseRegistrationParametersType forward, backward;
        bool hasBackward = false;
    };
    // Task bodies of the driver: the measures go to out, and the driver adds them to the graph
    // in pair order once the batch has ended, so the graph does not depend on which task ended
    // first.
    void _measureTemporalPairs(unsigned int k, TemporalMeasures* out, ProgressReporter reporter);
    void _measureSpatialPair(unsigned int a, unsigned int b, PairwiseRegistrationParametersType* out,
                             ProgressReporter reporter);

    // What a speed-deformed pair registration keeps across pairs (the metric with its per-fibre
    // and gradient buffers). A pair's result does not depend on what the workspace held before.
    struct PairWorkspace;
    // A workspace of the maker's pool for the lifetime of the lease: one per running task, so
    // a worker thread keeps reusing the buffers of the frame sizes it has seen.
    class PairWorkspaceLease
    {
    public:
        explicit PairWorkspaceLease(ZRVMosaicMaker& maker);
        ~PairWorkspaceLease();
        PairWorkspaceLease(const PairWorkspaceLease&) = delete;
        PairWorkspaceLease& operator=(const PairWorkspaceLease&) = delete;
        PairWorkspace& operator*() const { return *_workspace; }

    private:
        ZRVMosaicMaker& _maker;
        std::unique_ptr<PairWorkspace> _workspace;
    };
    // PairRegTransOnly with a registrator that may have registered other pairs of the same sizes.
    PairwiseRegistrationParametersType _pairRegTransOnly(TranslationRegistrationType& reg, unsigned int a,
                                                         const VectorFrameType* frameA, unsigned int b,
                                                         const VectorFrameType* frameB,
                                                         const std::vector<TranslationType>& candidates,
                                                         ProgressReporter reporter);
    // PairRegTransOnlyFFT with the zero-mean masked images of the frames: an image given in
    // imA or imB is used as it is, a null one is made there. A task hands pair u's imB on as
    // pair u + 1's imA, so the correlator finds the frame it transformed for the last pair.
    PairwiseRegistrationParametersType _pairRegTransOnlyFFT(unsigned int a, const VectorFrameType* frameA,
                                                            unsigned int b, const VectorFrameType* frameB,
                                                            CorrelatorType& correlator, InputImagePointer& imA,
                                                            InputImagePointer& imB);
    // Gives the workspace's metric, for its moving frame movingIdx, that frame's gradient images
    // from the maker's cache, made once while they are kept.
    void _provideGradients(PairWorkspace& workspace, unsigned int movingIdx);
    // Empties the gradient cache (the frame numbers of another run may name other frames).
    void _clearGradientCache();
    // PairRegSpeedDeformed in the given workspace.
    PairwiseRegistrationParametersType _pairRegSpeedDeformed(PairWorkspace& workspace, unsigned int fixedIdx,
                                                             unsigned int movingIdx, ProgressReporter reporter);

    ReaderType m_ird;
    std::mutex m_irdMutex;
    QString m_InputFile;
    QString m_OutputFilePrefix;
    QString m_OutputFileVisibleSuffix;
    std::uint32_t m_FirstFrameIdx;
    std::uint32_t m_LastFrameIdx;
    std::uint32_t m_SkippedFrames;
    std::uint32_t m_NumFrames;
    boost::shared_ptr<MovieSceneInfo> m_InitMovieSceneInfo;
    bool m_FullyTrustInitMovieSceneInfo;
    bool m_UseTempFilesIfPossible;
    typename InputImageType::RegionType m_InputRegion;
    typename InputImageType::SpacingType m_InputSpacing;
    typename InputImageType::PointType m_InputOrigin;
    itk::FixedArray<double, 2u> m_FrameCenter;
    float m_InputFOVx;
    float m_InputFOVy;
    typename MaskSpatialObjectType::Pointer m_InputMask;
    double m_MaskingErosionRadius;
    std::uint32_t m_Verbosity;
    std::uint32_t m_NumberOfSpeedUpdates;
    std::uint32_t m_NumberOfFrameToMosaicLinearRegistrationLoops;
    std::uint32_t m_NumberOfFrameToMosaicFreeFormRegistrationLoops;
    std::uint32_t m_NumberOfDemonsIterations;
    PartialMosaicBuilderType m_PartialMosaicBuilder;
    typename itk::Image<float, 2u>::Pointer m_TempPartialMosaic;
    float m_PartialReconsOutsideValue;
    TWritePixelType m_OutsideValue;
    bool m_UseStrictFrameTimer;
    std::vector<double> m_FrameTimer;
    double m_VerticalScanTime;
    typename PointsContainer::Pointer m_FiberCenters;
    double m_InterCoreDistance;
    std::vector<std::uint32_t> m_FiberOffsets;
    std::vector<unsigned int> m_FiberIndexes;
    VectorFramePointer m_CurrentFrame;
    typename itk::VectorContainer<unsigned int, itk::Index<2u>>::Pointer m_ActiveIndexes;
    typename itk::Image<std::uint32_t, 2u>::Pointer m_DemonsLabelImages;
    std::vector<LinearParametersType> m_GlobalLinearParameters;
    std::vector<SpeedParametersType> m_GlobalSpeedParameters;
    std::vector<std::vector<itk::Vector<double, 2u>>> m_DeformationFieldParameters;
    double m_InformationThreshold;
    bool m_PutLogoOnExports;
    bool m_KeepAllFibers;
    EncoderFFMpeg::ExportFormat m_VideoExportFormat;
    // Largest size of a movie file of WriteMosaic, bytes.
    std::uint64_t m_MovieFileSizeLimit;
    OutputNames m_LastOutputNames;
    // Seed of the video exports' fibre-pixel sample; negative: the processor clock.
    std::int64_t m_VideoSampleSeed;
    boost::shared_ptr<SimpleTaskManager> m_TaskManager;
    std::mutex m_Mutex;
    bool m_RigidMeanUpdateNeeded;
    // Idle pair workspaces, guarded by m_PairWorkspacesMutex (taken alone, never with another).
    std::vector<std::unique_ptr<PairWorkspace>> m_PairWorkspaces;
    std::mutex m_PairWorkspacesMutex;
    // Gradient images of used frames as moving frames of speed-deformed pairs: each frame is
    // the moving frame of two temporal pairs, run by different tasks. The most recently used
    // entries are kept; the map and the clock are guarded by m_GradientCacheMutex (taken alone),
    // an entry's images by its own mutex.
    struct GradientCacheEntry;
    std::map<unsigned int, std::shared_ptr<GradientCacheEntry>> m_GradientCache;
    std::uint64_t m_GradientCacheClock = 0;
    std::mutex m_GradientCacheMutex;
};

extern template class ZRVMosaicMaker<float, short>;

} // namespace qv

#endif
