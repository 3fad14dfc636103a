/*
 * Measures the line jitter of a movie in up to three passes, each with its own reader: averaging
 * the frames into a reference, deriving the bundle mask, and running the jitter filter on every
 * frame. A given reference replaces the first pass, and given labels replace the second as well.
 * Each variant ends in m_compute_jitter, which overwrites the single result field; callers receive
 * a reference to that field, not a copy.
 */
#include <libimagecore/jitterestimationworker.h>
#include <libimagecore/jitterestimationworker_imp.h>

#include <libimagecore/cloneimage.h>
#include <libimagecore/distortiontramsformfactory.h>
#include <libimagecore/itkimagereader.h>
#include <libimagecore/jitterestimationfilter.h>

#include <libbasics/processingexception.h>
#include <libitkextras/itkBundleMaskFromBBox.h>

#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qv {

namespace {

using Reader = ItkImageReader<RawPixelType, double>;
using RawImageType = JitterEstimationWorker::Imp::RawImageType;
using MaskImageType = JitterEstimationWorker::Imp::MaskImageType;

[[noreturn]] void jitterEstimationWorkerFail(const QString& message)
{
    throw ProcessingException(message, IMPROCESS, QString(), QString(), LocationInfo::locationUnavailable);
}

// The frame count, refused when 0: the means divide by it.
unsigned int frameCount(const Reader& reader)
{
    const unsigned int n = reader.nbFrames();
    if (n == 0)
        jitterEstimationWorkerFail(QStringLiteral("The movie has no frames"));
    return n;
}

// The pointer may be null on the first call, as it is for both callers. The index in the message
// counts from 0.
void readFrame(Reader& reader, RawImageType::Pointer& frame, unsigned int index)
{
    // A frame left unread would be a null image or stale pixels.
    if (!reader.getITKFrame(frame, index, Reader::RasterCoordinatesSpacingFromFOV))
        jitterEstimationWorkerFail(QStringLiteral("Frame %1 of the movie cannot be read").arg(index));
}

} // namespace

// Reference and mask are finished before m_compute_jitter resets the result, so a failure in
// either of them leaves the previous result in place.
double& JitterEstimationWorker::Imp::estimate(const QString& path)
{
    const RawImageType::Pointer reference = m_build_reference_image(path);
    const MaskImageType::Pointer mask = m_generate_mask(path);
    m_compute_jitter(path, reference, mask);
    return m_std_um_jitter;
}

double& JitterEstimationWorker::Imp::estimate(const QString& path, const RawImageType& reference)
{
    // A copy is needed because m_compute_jitter changes the spacing of its reference, and the
    // caller's image is const.
    const RawImageType::Pointer copy = CloneImage(&reference);
    const MaskImageType::Pointer mask = m_generate_mask(path);
    m_compute_jitter(path, copy, mask);
    return m_std_um_jitter;
}

double& JitterEstimationWorker::Imp::estimate(const QString& path, const RawImageType& reference,
                                              const LabelImageType& labels)
{
    const RawImageType::Pointer copy = CloneImage(&reference);
    const MaskImageType::Pointer mask = MaskImageType::New();
    // The mask takes the size of the label image, so labels of another size than the frames are
    // refused by the filter.
    mask->SetRegions(labels.GetBufferedRegion());
    mask->SetSpacing(labels.GetSpacing());
    mask->SetOrigin(labels.GetOrigin());
    mask->Allocate();
    const unsigned int* label = labels.GetBufferPointer();
    MaskPixelType* m = mask->GetBufferPointer();
    // Which label a pixel has does not matter: labels 0, 3 and 7 become 0, 1 and 1.
    for (std::size_t i = 0, n = labels.GetBufferedRegion().GetNumberOfPixels(); i < n; ++i)
        m[i] = label[i] != 0 ? 1 : 0;
    m_compute_jitter(path, copy, mask);
    return m_std_um_jitter;
}

auto JitterEstimationWorker::Imp::m_build_reference_image(const QString& path) -> RawImageType::Pointer
{
    Reader reader(path);
    const unsigned int n = frameCount(reader);
    RawImageType::Pointer frame;
    // Frame 0 is read ahead for its region and spacing; the loop below reads it again to add it to
    // the sums.
    readFrame(reader, frame, 0);

    const auto region = frame->GetBufferedRegion();
    RawImageType::Pointer mean = RawImageType::New();
    mean->SetRegions(region);
    mean->SetSpacing(frame->GetSpacing());
    mean->Allocate();
    // 64 bits: 32 would overflow beyond 65537 full-scale frames.
    const std::size_t pixels = region.GetNumberOfPixels();
    std::vector<std::uint64_t> sum(pixels, 0);
    for (unsigned int j = 0; j < n; ++j) {
        readFrame(reader, frame, j);
        const RawPixelType* f = frame->GetBufferPointer();
        // The pixel count of frame 0 bounds this loop, so the frames of a movie are expected to
        // share one size.
        for (std::size_t i = 0; i < pixels; ++i)
            sum[i] += f[i];
    }
    RawPixelType* out = mean->GetBufferPointer();
    // Integer division truncates: three frames with 10, 11 and 11 sum to 32 and give 10. n is not
    // 0, as frameCount refuses that.
    for (std::size_t i = 0; i < pixels; ++i)
        out[i] = static_cast<RawPixelType>(sum[i] / n);
    reader.close();
    return mean;
}

auto JitterEstimationWorker::Imp::m_generate_mask(const QString& path) -> MaskImageType::Pointer
{
    Reader reader(path);
    int w = 0, h = 0;
    reader.width(w);
    reader.height(h);
    // Untrusted attributes: a negative size counts as none.
    w = std::max(0, w);
    h = std::max(0, h);
    MaskImageType::SizeType size;
    size[0] = static_cast<itk::SizeValueType>(w);
    size[1] = static_cast<itk::SizeValueType>(h);

    std::vector<float> box;
    float t0 = 0, t1 = 0;
    const bool hasBox = reader.getBundleBoundingBox(box);
    const bool hasT0 = reader.attribute(QStringLiteral("sinus_disto_t0"), t0);
    const bool hasT1 = reader.attribute(QStringLiteral("sinus_disto_t1"), t1);
    reader.close();

    // All three values are needed: without both angles the box cannot be carried over to the raw
    // frames, so every pixel is kept instead.
    if (!(hasBox && hasT0 && hasT1)) {
        MaskImageType::Pointer all = MaskImageType::New();
        all->SetRegions(size);
        all->Allocate();
        all->FillBuffer(1);
        return all;
    }

    // The bundle in the corrected geometry: the ellipse inscribed in the movie's box.
    using MaskSource = itk::BundleMaskFromBBox<MaskImageType>;
    MaskSource::Pointer source = MaskSource::New();
    const itk::SizeValueType sourceSize[2] = {size[0], size[1]};
    source->SetSize(sourceSize);
    MaskSource::BoundingBoxType::Pointer bbox = MaskSource::BoundingBoxType::New();
    MaskSource::BoundingBoxType::PointType lo, hi;
    // The low corner comes first, then the high one: 10, 20, 110, 90 spans x from 10 to 110 and y
    // from 20 to 90.
    lo[0] = box[0];
    lo[1] = box[1];
    hi[0] = box[2];
    hi[1] = box[3];
    bbox->SetMinimum(lo);
    bbox->SetMaximum(hi);
    source->SetBoundingBox(bbox);
    source->SetIn(1);
    source->SetOut(0);
    source->UpdateLargestPossibleRegion();
    MaskImageType::Pointer bundle = source->GetOutput();
    // Once detached, the image stands on its own, and updating the resampler stops at it instead
    // of going back to the source.
    bundle->DisconnectPipeline();

    // Each raw-frame pixel reads the corrected position it is scanned from.
    const DistoTransform<double, 2u>::Pointer transform =
        DistortionTramsformFactory::createDirectTransform<double>({t0, t1, static_cast<std::uint32_t>(w)});
    using Resampler = itk::ResampleImageFilter<MaskImageType, MaskImageType>;
    using Interpolator = itk::NearestNeighborInterpolateImageFunction<MaskImageType, double>;
    // The resampler visits each output pixel and sends its position through the transform to find
    // where to read in the bundle mask. Output spacing and origin keep the ITK defaults of 1 and
    // 0, so output positions are pixel indices. Positions that fall outside the bundle image get
    // the default value 0, which the jitter filter leaves out.
    Resampler::Pointer resampler = Resampler::New();
    resampler->SetInput(bundle);
    resampler->SetSize(bundle->GetBufferedRegion().GetSize());
    resampler->SetTransform(transform);
    // Nearest neighbour keeps the mask at exactly 0 or 1; interpolating would create values in
    // between along the edge.
    resampler->SetInterpolator(Interpolator::New());
    resampler->Update();
    MaskImageType::Pointer mask = resampler->GetOutput();
    mask->DisconnectPipeline();
    return mask;
}

void JitterEstimationWorker::Imp::m_compute_jitter(const QString& path, RawImageType* reference, MaskImageType* mask)
{
    Reader reader(path);
    const unsigned int n = frameCount(reader);
    using Filter = JitterEstimationFilter<RawImageType, double>;
    // One filter serves all the frames, so the reference is differentiated once, at the first
    // frame. A new filter for each call keeps a derivative from outliving its reference.
    Filter::Pointer filter = Filter::New();
    filter->SetInput(1, reference);
    filter->SetMaskImage(mask);

    m_std_um_jitter = 0;
    RawImageType::Pointer frame;
    for (unsigned int a = 0; a < n; ++a) {
        readFrame(reader, frame, a);
        // ITK refuses to run a filter whose input images differ in spacing. The filter also takes
        // its micrometres per pixel from the reference, so this must come before Update.
        reference->SetSpacing(frame->GetSpacing());
        filter->SetInput(frame);
        filter->Update();
        m_std_um_jitter += filter->GetStdMuJitter();
    }
    // Each frame weighs the same, however many lines its mask keeps: deviations 0.1, 0.2 and 0.3
    // give 0.2.
    m_std_um_jitter /= n;
    reader.close();
}

JitterEstimationWorker::JitterEstimationWorker() : m_pimp(new Imp) {}

// Defined here, where Imp is a complete type, because the unique_ptr has to delete it.
JitterEstimationWorker::~JitterEstimationWorker() = default;

const double& JitterEstimationWorker::estimate(const QString& path) { return m_pimp->estimate(path); }

const double& JitterEstimationWorker::estimate(const QString& path, const itk::Image<unsigned short, 2u>& reference)
{
    return m_pimp->estimate(path, reference);
}

const double& JitterEstimationWorker::estimate(const QString& path, const itk::Image<unsigned short, 2u>& reference,
                                               const itk::Image<unsigned int, 2u>& labels)
{
    return m_pimp->estimate(path, reference, labels);
}

} // namespace qv
