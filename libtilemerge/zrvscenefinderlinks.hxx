#ifndef LIBTILEMERGE_ZRVSCENEFINDERLINKS_HXX
#define LIBTILEMERGE_ZRVSCENEFINDERLINKS_HXX

// Link registration shared by the scene finders: the working images, correlators and
// registrators of one search, and the placement of a scene's frames from its link pairs.

#include <libtilemerge/zrvscenefinderbase.h>

#include <libbasics/mathutil.h>
#include <libbasics/processingexception.h>
#include <libimagecore/MultiResolutionESM2DTranslationRegistration.h>
#include <libimagecore/fftwisdom.h>
#include <libimagecore/itkallocationhelper.h>
#include <libimagecore/normxcorr2.h>
#include <libsettings/env.h>

#include <itkContinuousIndex.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace qv {
namespace scenefinderlinks_detail {

typedef itk::ContinuousIndex<double, 2u> LinkEstimateType;

// A correlation peak offset in pixels of the full-resolution frames.
inline LinkEstimateType fullResolutionEstimate(const LinkEstimateType& centre, bool downsampled)
{
    LinkEstimateType c = centre;
    if (downsampled) {
        c[0] *= 2.0;
        c[1] *= 2.0;
    }
    return c;
}

// Whole-pixel link translation, halves going up (2.5 gives 3, -2.5 gives -2).
inline void wholePixelTranslation(const LinkEstimateType& c, std::int32_t& tx, std::int32_t& ty)
{
    tx = iRound(c[0]);
    ty = iRound(c[1]);
}

// "lpF: 3x4 T(12,-5) mseosFsM(0.12, 0.1, 0.15)" on standard output.
template <class TLinkProps>
void printSceneLink(const char* prefix, const TLinkProps& lp)
{
    std::cout << prefix << lp.from << "x" << lp.to << " T(" << lp.tx << "," << lp.ty << ")"
              << " mseosFsM(" << lp.mseosFsM << ", " << lp.uh_mseosFsM << ", " << lp.lh_mseosFsM << ")" << std::endl;
}

// Positions of the frames of sp (relative to frame sp.first) from the pairs joining them,
// pairs[k] joining frames first + k and first + k + 1: each step is the mean of the forward
// translation and the reversed backward one. The box encloses every placed w x h frame and has
// even sides; pixarea is reset.
template <class TSceneProps, class TLinkPair>
void placeSceneFrames(TSceneProps& sp, const TLinkPair* pairs, std::size_t count, std::uint32_t w, std::uint32_t h)
{
    sp.cumtrans.assign(1, std::make_pair(0.0, 0.0));
    std::int64_t x0 = 0, y0 = 0, x1 = w, y1 = h;
    double x = 0.0, y = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        x += (static_cast<double>(pairs[k].first.tx) - pairs[k].second.tx) * 0.5;
        y += (static_cast<double>(pairs[k].first.ty) - pairs[k].second.ty) * 0.5;
        sp.cumtrans.emplace_back(x, y);
        x0 = std::min<std::int64_t>(x0, static_cast<std::int64_t>(std::floor(x)));
        y0 = std::min<std::int64_t>(y0, static_cast<std::int64_t>(std::floor(y)));
        x1 = std::max<std::int64_t>(x1, static_cast<std::int64_t>(std::ceil(w + x)));
        y1 = std::max<std::int64_t>(y1, static_cast<std::int64_t>(std::ceil(h + y)));
    }
    if ((x1 - x0) % 2 != 0)
        ++x1;
    if ((y1 - y0) % 2 != 0)
        ++y1;
    sp.bbox[0] = saturatingCast<std::int32_t>(static_cast<double>(x0));
    sp.bbox[1] = saturatingCast<std::int32_t>(static_cast<double>(y0));
    sp.bbox[2] = saturatingCast<std::int32_t>(static_cast<double>(x1));
    sp.bbox[3] = saturatingCast<std::int32_t>(static_cast<double>(y1));
    sp.bboxpixarea = saturatingCast<std::uint32_t>(static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0));
    sp.pixarea = 0;
}

// The working objects of one search. Slot 0 holds the current frame, slot 1 the other one;
// a link from slot a to slot 1 - a runs on correlator and registrator `which`. swapRoles()
// exchanges the slots and the two correlators and registrators, so that in the next couple
// every correlator meets the same unchanged image object in the same role and reuses its
// transform.
template <class TReadPixelType>
class SceneLinkRegistrar
{
public:
    typedef SceneFinderBase<TReadPixelType> FinderType;
    typedef typename FinderType::ImageType ImageType;
    typedef typename FinderType::FloatImageType FloatImageType;
    typedef typename FinderType::MovieProps MovieProps;
    typedef typename FinderType::LinkProps LinkProps;
    typedef NormXCorr2<float, float> CorrelatorType;
    typedef MultiResolutionESM2DTranslationRegistration<TReadPixelType, char, double> RegistratorType;

    SceneLinkRegistrar(const FinderType& finder, const MovieProps& movie, bool useMask, bool useESM, bool downsample)
        : _finder(finder), _useESM(useESM), _downsample(downsample)
    {
        if (Env::isSet("QVLUMORA_WRITE")) {
            const std::string wisdomFile = Env::getVar("QVLUMORA_WRITE") + "/fftw_wisdom";
            SimpleSingleton<FFTWisdom>::instance()->load(wisdomFile.c_str());
        }
        for (int k = 0; k < 2; ++k) {
            _corr[k].reset(new CorrelatorType());
            _corr[k]->setDenominatorThreshold(1e-5f);
            _corr[k]->setFFTWPlannerFlags(1);
            _corr[k]->setCorrelationSize(CorrelatorType::Full);
            _reg[k].reset(new RegistratorType());
            if (!useESM)
                continue;
            _reg[k]->setVerbosityLevel(0);
            _reg[k]->setSimilarityMetricType(RegistratorType::InputRegistratorType::NCC2);
            if (useMask) {
                _reg[k]->setFixedMaskImage(movie.maskImage.GetPointer());
                _reg[k]->setMovingMaskImage(movie.maskImage.GetPointer());
            }
            _reg[k]->setFixedImIndexesSubset(movie.fibIndexes);
        }
    }

    typename ImageType::Pointer& image(int slot) { return _image[slot]; }

    // Takes the correlation region from the frame in slot 0 and sizes the normalised images.
    void prepare()
    {
        const itk::ImageRegion<2u> maxregion = _image[0]->GetLargestPossibleRegion();
        typename FloatImageType::SizeType size = maxregion.GetSize();
        _region = maxregion;
        if (_downsample) {
            size[0] /= 2;
            size[1] /= 2;
            _region = itk::ImageRegion<2u>(size);
        }
        ItkAllocationHelper::AllocateIfNeeded<FloatImageType>(_norm[0], size);
        ItkAllocationHelper::AllocateIfNeeded<FloatImageType>(_norm[1], size);
    }

    // The frame in `slot`, masked, less its mean (and downsampled), into its normalised image.
    void normalize(int slot, double mean)
    {
        if (_downsample)
            _finder.MaskNormalizeAndDownsample(mean, _image[slot], _norm[slot]);
        else
            _finder.MaskAndNormalize(mean, _image[slot], _norm[slot]);
    }

    // Fills from, to and every measure of lp but the frame indexes for the link from the frame in
    // slot a to the other. A flat normalised frame has no correlation peak: the link then gets
    // correlation 0, no translation and errors that fail the link-pair test.
    void registerLink(int a, int which, LinkProps& lp)
    {
        const int b = 1 - a;
        CorrelatorType& corr = *_corr[which];
        try {
            lp.nxcc = corr.computeCorrelation(_norm[a], _region, _norm[b], _region);
        } catch (const ProcessingException& e) {
            if (e.code() != QLatin1String("NXCORR2NOPEAK"))
                throw;
            corr.forgetImages();
            const double noError = static_cast<double>(std::numeric_limits<float>::max());
            lp.nxcc = lp.cc = 0.0;
            lp.tx = lp.ty = 0;
            lp.mse = lp.mseosFsM = lp.uh_mse = lp.uh_mseosFsM = lp.lh_mse = lp.lh_mseosFsM = noError;
            return;
        }
        LinkEstimateType cind = fullResolutionEstimate(corr.getCenterTranslation(), _downsample);
        if (_useESM) {
            RegistratorType& reg = *_reg[which];
            reg.setFixedImage(_image[b]);
            reg.setMovingImage(_image[a]);
            reg.registerImages(cind, nullptr);
            cind = reg.getOriginTranslation();
            lp.cc = reg.getSimilarityMetric();
        } else {
            lp.cc = lp.nxcc;
        }
        wholePixelTranslation(cind, lp.tx, lp.ty);
        _finder.ComputeLinkInfoFromReg(_image[a], _image[b], lp);
    }

    void swapRoles()
    {
        std::swap(_image[0], _image[1]);
        std::swap(_norm[0], _norm[1]);
        std::swap(_corr[0], _corr[1]);
        std::swap(_reg[0], _reg[1]);
    }

private:
    const FinderType& _finder;
    const bool _useESM;
    const bool _downsample;
    typename ImageType::Pointer _image[2];
    typename FloatImageType::Pointer _norm[2];
    std::unique_ptr<CorrelatorType> _corr[2];
    std::unique_ptr<RegistratorType> _reg[2];
    itk::ImageRegion<2u> _region;
};

} // namespace scenefinderlinks_detail
} // namespace qv

#endif
