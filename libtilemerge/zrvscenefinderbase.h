#ifndef LIBTILEMERGE_ZRVSCENEFINDERBASE_H
#define LIBTILEMERGE_ZRVSCENEFINDERBASE_H

#include <libimagecore/itkimagereader.h>
#include <libtilemerge/moviesceneinfo.h>

#include <itkImage.h>
#include <itkImageRegion.h>

#include <QString>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class ProgressReporter;

// Pixel-type-free handle of a scene finder; the typed finder is recovered by dynamic_cast.
class SceneFinderObj
{
public:
    virtual ~SceneFinderObj();
};

// Common base of the scene finders over a movie stored with TReadPixelType pixels (short:
// QV_SHORT display frames; unsigned short: QV_USHORT raw frames): the open movie, the movie,
// frame and link statistics, the link metrics of a registered frame pair, and the scene's
// extent, preview and scene-information record. Failures are logged on
// "mosaicing.scenefinderbase" (origin IMPROCESS) and thrown. One thread at a time.
template <class TReadPixelType>
class SceneFinderBase : public SceneFinderObj
{
public:
    typedef ItkImageReader<TReadPixelType, double> ReaderType;
    typedef typename ReaderType::ImageType ImageType;
    typedef itk::Image<float, 2u> FloatImageType;
    typedef itk::Image<char, 2u> MaskImageType;

    struct MovieProps
    {
        std::uint32_t nbFrames = 0;
        std::uint32_t nbFibers = 0;
        std::vector<std::uint32_t> fibOffsets; // x + y * imWidth of each kept fibre's centre pixel
        std::vector<std::uint32_t> fibIndexes; // x, y per kept fibre
        std::uint32_t imWidth = 0;
        std::uint32_t imHeight = 0;
        std::uint32_t numPix = 0;
        double spacing_x = 0.0; // field-of-view units per pixel
        double spacing_y = 0.0;
        typename MaskImageType::ConstPointer maskImage; // 1 inside the eroded bundle; null without mask
    };

    struct FrameProps
    {
        std::uint32_t idx = 0;
        double mean = 0.0;
        double median = 0.0; // rank N/2 (upper median)
        double mad = 0.0;
        bool lowSignal = false;

        // CSV cells: unsigned and signed decimal, doubles as "%.17g" in the C locale, bools 0/1.
        static std::vector<std::string> GetHeader();
        std::vector<std::string> ToStringVect() const;
    };

    // (tx, ty): pixel (x, y) of frame `to` lies over pixel (x + tx, y + ty) of frame `from`.
    // Errors that cannot be computed hold the largest finite float.
    struct LinkProps
    {
        std::uint32_t from = 0;
        std::uint32_t to = 0;
        double nxcc = 0.0;
        std::int32_t tx = 0;
        std::int32_t ty = 0;
        double cc = 0.0;
        double mse = 0.0;
        double mseosFsM = 0.0;
        double uh_mse = 0.0;
        double uh_mseosFsM = 0.0;
        double lh_mse = 0.0;
        double lh_mseosFsM = 0.0;

        static std::vector<std::string> GetHeader();
        std::vector<std::string> ToStringVect() const;
    };

    struct SceneProps
    {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::uint32_t bboxpixarea = 0;
        std::uint32_t pixarea = 0;
        std::int32_t bbox[4] = {0, 0, 0, 0};             // x min, y min, x max, y max
        std::vector<std::pair<double, double>> cumtrans; // pixels, relative to frame `first`

        bool operator<(const SceneProps& o) const { return pixarea < o.pixarea; }
        bool operator>(const SceneProps& o) const { return pixarea > o.pixarea; }

        // first, last, bboxpixarea, pixarea; the box and the translations are not reported.
        static std::vector<std::string> GetHeader();
        std::vector<std::string> ToStringVect() const;
    };

    struct absdev
    {
        explicit absdev(double p) : pivot(p) {}
        double operator()(double v) const { return std::fabs(v - pivot); }
        double pivot;
    };

    // Opens the movie; refuses one whose pixel type is not the instantiation's ("SCENEFIND").
    explicit SceneFinderBase(const QString& inputfile);
    ~SceneFinderBase() override;

    void CloseFiles();

    void UseMaskOn() { m_UseMask = true; }
    void UseMaskOff() { m_UseMask = false; }
    bool GetUseMask() const { return m_UseMask; }
    void UseESMOn() { m_UseESM = true; }
    void UseESMOff() { m_UseESM = false; }
    bool GetUseESM() const { return m_UseESM; }
    void UseDownsampleNormXCorr2On() { m_UseDownsampleNormXCorr2 = true; }
    void UseDownsampleNormXCorr2Off() { m_UseDownsampleNormXCorr2 = false; }
    bool GetUseDownsampleNormXCorr2() const { return m_UseDownsampleNormXCorr2; }
    void SetMaskingErosionRadius(const double& rad) { m_MaskErodRad = rad; }
    double GetMaskingErosionRadius() const { return m_MaskErodRad; }
    void SetMaxSceneWidthOrHeight(const unsigned int& max) { m_MaxSceneWidthOrHeight = max; }
    double GetMaxSceneWidthOrHeight() const { return m_MaxSceneWidthOrHeight; }
    void SetMSEThreshold(const double& mse) { m_MSEThreshold = mse; }
    double GetMSEThreshold() const { return m_MSEThreshold; }
    void SetVerbose(const unsigned int& n) { m_Verbose = n; }
    double GetVerbose() const { return m_Verbose; }
    TReadPixelType GetBackgroundValue() const { return m_BackgroundValue; }

    // Movie size, spacing, kept fibres and (with m_UseMask) the eroded mask from frame 0.
    void ComputeGlobalMovieProperties();
    // Statistics and low-signal flags of frames firstIdx .. endIdx - 1; the reporter (may be
    // null) gets 0.8 over the frames, then 0.1 twice. A frame the reader cannot deliver fails
    // the call ("SCENEFINDIO").
    void ComputeFramesProperties(const unsigned int& firstIdx, const unsigned int& endIdx, ProgressReporter* reporter);
    // Normalised errors below m_MSEThreshold (non-finite ones fail), translations that nearly
    // cancel, and a mean translation inside the half-frame ellipse.
    bool IsLinkPairValid(const std::pair<LinkProps, LinkProps>& lp_pair);

    // Mean square and normalised errors of the overlap of imfrom and imto under (lp.tx, lp.ty),
    // whole and per half; writes only the six error fields of lp.
    void ComputeLinkInfoFromReg(const ImageType* imfrom, const ImageType* imto, LinkProps& lp) const;
    // outimage (frame size) = frame - mean, 0 outside the mask.
    void MaskAndNormalize(const double& mean, const ImageType* inimage, FloatImageType* outimage) const;
    // outimage (half size, odd last row/column dropped) = 2 x 2 block sum - 4 mean, 0 for a
    // block touching the outside of the mask.
    void MaskNormalizeAndDownsample(const double& mean, const ImageType* inimage, FloatImageType* outimage) const;

    // Pixels of the scene's box covered by a frame (inside the mask when there is one); false
    // and 0 when the box is larger than m_MaxSceneWidthOrHeight. Reads no frame.
    bool ComputeExtraSceneProperties(SceneProps& sp) const;
    // Mean of the placed frames per pixel (background elsewhere); offsetsforlut (may be null)
    // gets the covered pixels of every second row and column.
    void ConstructScene(const SceneProps& sp, ImageType* mosaic, std::vector<unsigned int>* offsetsforlut);
    // Frame idx placed in the scene on the background; frame takes mosaic's size.
    void ConstructFrameForSceneVideo(const SceneProps& sp, const ImageType* mosaic, const unsigned int& idx,
                                     ImageType* frame);
    // The scene's frame range with each frame's translation in field-of-view units.
    virtual MovieSceneInfo GetMovieSceneInfo(const SceneProps& sp) const;

protected:
    typedef itk::ImageRegion<2u> RegionType;

    // Region of a frame placed at translation (tx, ty) in the scene grid of sp (half up).
    RegionType _frameRegion(const SceneProps& sp, double tx, double ty) const;
    // Checks that region lies in the scene grid; else dumps, logs and throws "Unexpected region!".
    void _checkPlacement(const char* where, const RegionType& inputregion, const RegionType& reconsregion,
                         const RegionType& frameregion, double tx, double ty) const;
    // Refuses a cumtrans shorter than the scene's range before anything is written.
    void _checkSceneFrames(const SceneProps& sp) const;
    // Reads frame idx into image or fails with "SCENEFINDIO".
    void _readFrame(typename ImageType::Pointer& image, unsigned int idx, typename ReaderType::CoordinatesMode mode);

    ReaderType m_ird;
    MovieProps m_GlobalMovieProps;
    std::vector<FrameProps> m_FramesProps;
    std::vector<std::pair<LinkProps, LinkProps>> m_LinkProps;
    bool m_UseMask;
    bool m_UseESM;
    bool m_UseDownsampleNormXCorr2;
    double m_MaskErodRad;
    std::uint32_t m_MaxSceneWidthOrHeight;
    double m_MSEThreshold;
    TReadPixelType m_BackgroundValue;
    std::uint32_t m_Verbose;
};

extern template class SceneFinderBase<short>;
extern template class SceneFinderBase<unsigned short>;

} // namespace qv

#endif
