/*
 * Finds the bright spots of a fibre image by turning them into basins, flooding these and reducing
 * each region to one centre point. GenerateData() drives the path: preprocessing() leaves resized
 * intensities in _baseImg and inverted, filtered ones in _filteredImg, watershed() labels the
 * latter into _labelImg, and the split and merge steps rewrite those labels. _fiberS and the mean
 * taken from it describe the current labels, so a relabelling has to be followed by sizeCompo()
 * and _logStep(). ScaleLabelImage() then brings the labels to the input size in _mapImg, from
 * which the mesh is built. The pixel loops share one offset between several raw buffers, so images
 * used together must have the same size.
 */
#ifndef QV_LIBPROBEFIT_FIBERDETECTORFILTER_HXX
#define QV_LIBPROBEFIT_FIBERDETECTORFILTER_HXX

#include <libprobefit/fiberdetectorfilter.h>

#include <libbasics/processingexception.h>
#include <libimagecore/imageresizer.h>
#include <libitkextras/itkDiamondStructuringElement.h>
#include <libitkextras/itkGrayscaleReconstructionErosionImageFilter.h>
#include <libitkextras/itkMorphologicalWatershedImageFilter.h>
#include <libjournal/logthrow.h>
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/componenttables.h>
#include <libprobefit/connectedcomponentfilter.h>
#include <libprobefit/fdmergegraph.h>
#include <libprobefit/fftconvolutionimagefilter.h>
#include <libprobefit/itkImmersionWatershedImageFilter.h>
#include <libprobefit/lutimagefilter.h>
#include <libprobefit/pixelfunctors.h>
#include <libsettings/env.h>

#include <itkBinaryBallStructuringElement.h>
#include <itkGrayscaleDilateImageFilter.h>
#include <itkGrayscaleErodeImageFilter.h>
#include <itkMaskImageFilter.h>
#include <itkNeighborhoodAlgorithm.h>
#include <itkProgressReporter.h>
#include <itkSubtractImageFilter.h>
#include <itkUnaryFunctorImageFilter.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

namespace qv {

namespace FiberDetectorDetail {

inline Logger* logger()
{
    // The static local does the lookup by name once, at the first call; later calls return the
    // kept pointer.
    static Logger* const log = Logger::logger("calibration.fiberdetectorfilter");
    return log;
}

inline void debug(const char* message)
{
    // The level is tested first, so the message is not converted to a QString while debug logging
    // is off.
    if (logger()->isDebugEnabled())
        logger()->forceLog(LogLevel::getDebug(), SOFTWARE, QString(), QString::fromLatin1(message), QV_LOCATION);
}

inline const StandardConfiguration& settings() { return calibrationConfig().standard; }

// Truncated toward zero, as the working sizes are.
inline itk::SizeValueType scaledLength(itk::SizeValueType n, float factor)
{
    // Length 1000 at factor 3 gives 333.33 and is cut to 333. Doubling before or after the cut
    // matters: 1001 at factor 2 gives 2 * 500 = 1000 when the result is doubled, but 1001 when n
    // is doubled first.
    return static_cast<itk::SizeValueType>(static_cast<long double>(n) / static_cast<long double>(factor));
}

template <class TImage>
itk::Size<2> requestedSize(const TImage* image)
{
    return image->GetRequestedRegion().GetSize();
}

inline itk::Image<RawPixelType, 2>::Pointer resizeRaw(const itk::Image<RawPixelType, 2>* image,
                                                      const itk::Size<2>& size)
{
    return resizeImage<RawPixelType, RawPixelType, itk::LinearInterpolateImageFunction, Int2Type<2>,
                       ResizeTraits<RawPixelType, itk::LinearInterpolateImageFunction, false>>(image, size);
}

// Labels are names, not quantities, so they are resized by nearest neighbour: interpolating
// between labels 3 and 9 would give 6, which is a different fibre.
inline itk::Image<LabelPixelType, 2>::Pointer resizeLabels(const itk::Image<LabelPixelType, 2>* image,
                                                           const itk::Size<2>& size)
{
    return resizeImage<LabelPixelType, LabelPixelType, itk::NearestNeighborInterpolateImageFunction, Int2Type<1>,
                       ResizeTraits<LabelPixelType, itk::NearestNeighborInterpolateImageFunction, true>>(image, size);
}

// Marker of the h-domes: input + h, saturated. Wrapping would turn the walls of 65535 that
// zero input pixels become (outside the bundle) into deep markers that flood everything.
struct SaturatingAdd
{
    RawPixelType operator()(RawPixelType v) const
    {
        // The sum is formed in unsigned int before the clamp: 65200 with h = 500 gives 65700 and
        // is held at 65535, where 16-bit arithmetic would wrap to 164.
        return static_cast<RawPixelType>(std::min<unsigned int>(65535u, unsigned(v) + h));
    }
    // UnaryFunctorImageFilter::SetFunctor() takes over a functor only if it differs from the
    // current one, so h has to take part in the comparison.
    bool operator==(const SaturatingAdd& o) const { return h == o.h; }
    bool operator!=(const SaturatingAdd& o) const { return h != o.h; }
    unsigned int h = 0;
};

// The image with its 0 pixels (outside a bundle mask) set to the mean of the others, or
// null when it has no 0 pixel or nothing else. Pre-filtered with the zeros, the mask edge is
// a step that the band-pass turns into a valley and the opening into a wall along the edge:
// either lets the edge fibres' regions run out to the mask and pulls their centres outward.
inline itk::Image<RawPixelType, 2>::Pointer neutralFill(const itk::Image<RawPixelType, 2>* image)
{
    const std::size_t n = image->GetBufferedRegion().GetNumberOfPixels();
    const RawPixelType* in = image->GetBufferPointer();
    // The sum needs 64 bits: 66000 pixels of 65535 already exceed the 32-bit range.
    std::uint64_t sum = 0, count = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (in[i] != 0) {
            sum += in[i];
            ++count;
        }
    // The test for count == 0 also guards the division below. On null, preprocessing() uses the
    // resized input itself.
    if (count == 0 || count == n)
        return nullptr;
    // Adding half the divisor rounds to nearest: a sum of 11 over 4 pixels gives 13 / 4 = 3 for a
    // mean of 2.75.
    const auto mean = static_cast<RawPixelType>((sum + count / 2) / count);

    auto filled = itk::Image<RawPixelType, 2>::New();
    filled->CopyInformation(image);
    // Taking the buffered region of the input makes offset i address the same pixel in both
    // buffers.
    filled->SetRegions(image->GetBufferedRegion());
    filled->Allocate();
    RawPixelType* out = filled->GetBufferPointer();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in[i] != 0 ? in[i] : mean;
    return filled;
}

} // namespace FiberDetectorDetail

// _baseImg and _labelImg start as empty images, while _mapImg stays null until ScaleLabelImage()
// has run, so GetComponentImage() returns null before the first update.
template <class TI, class TM, class TF>
FiberDetectorFilter<TI, TM, TF>::FiberDetectorFilter()
{
    this->SetNumberOfRequiredInputs(1);
    this->SetNumberOfRequiredOutputs(1);
    this->SetNthOutput(0, TM::New());
    _baseImg = TI::New();
    _labelImg = LabelImageType::New();
}

template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    // The whole frame is requested because the steps index the input from the start of its buffer
    // and a fibre may lie anywhere in it. GetInput() returns a const pointer, hence the cast.
    if (auto* input = const_cast<TI*>(this->GetInput(0)))
        input->SetRequestedRegionToLargestPossibleRegion();
}

// The superclass is not called here. One point at the origin stands in as the output until
// createOutputMesh() resizes the points to the number of fibres.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::GenerateOutputInformation()
{
    typename TM::PointType origin;
    origin.Fill(0.0);
    this->GetOutput()->SetPoint(0, origin);
}

template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    // The three logs run in parallel because _logStep() appends one entry to each of them.
    for (std::size_t i = 0; i < _processLog.size(); ++i)
        os << _processLog[i] << " \tfiber mean size = " << _fiberSizeMeanLog[i]
           << " \tnb of fibers = " << _nbFibersLog[i] << std::endl;
}

template <class TI, class TM, class TF>
float FiberDetectorFilter<TI, TM, TF>::_meanFiberSize() const
{
    const std::size_t n = _fiberS.size();
    // With the background entry alone the divisor n - 1 would be 0. For sizes {900, 40, 60} the
    // background's 900 is left out and the mean is 50.
    if (n < 2)
        return 0.f;
    std::int32_t sum = 0;
    for (std::size_t i = 1; i < n; ++i)
        sum += static_cast<std::int32_t>(_fiberS[i]);
    return static_cast<float>(sum) / static_cast<float>(n - 1);
}

// Besides logging, this refreshes _fiberSizeMean, which _selectOversized() takes its size limit
// from. It must therefore run after sizeCompo() has filled _fiberS for the current labels.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::_logStep(const char* step)
{
    _fiberSizeMean = _meanFiberSize();
    _processLog.emplace_back(step);
    _fiberSizeMeanLog.push_back(_fiberSizeMean);
    _nbFibersLog.push_back(static_cast<int>(_fiberS.size()));
}

template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::GenerateData()
{
    using namespace FiberDetectorDetail;
    this->UpdateOutputInformation();
    // The logs are emptied so that a second update does not append to the entries of the first.
    _processLog.clear();
    _fiberSizeMeanLog.clear();
    _nbFibersLog.clear();

    itk::ProgressReporter progress(this, 0, 6, 5);
    debug("Preprocessing");
    preprocessing();
    progress.CompletedPixel();
    debug("Watershed");
    watershed();
    progress.CompletedPixel();
    // With the band-pass the watershed's regions are final; the split and merge belong to the
    // morphological mode alone. The split comes first because the merge builds its graph from the
    // labels as they stand then.
    if (settings()._value_use_bandpass_filter == 0) {
        debug("SplitBiggest");
        splitBiggest();
        progress.CompletedPixel();
        debug("MergeSmallest");
        mergeSmallest();
        progress.CompletedPixel();
    }
    // The order is fixed: scaling creates _mapImg and may drop small labels, the renumbering
    // closes the gaps this leaves, and the mesh relies on labels without gaps for its point
    // numbers.
    ScaleLabelImage();
    RemoveEmptyLabels();
    debug("CreateOutputMesh");
    createOutputMesh();
}

// Sets up the images for the later steps. _baseImg keeps the true zeros, which mark the pixels
// outside the mask, while the pre-filter reads a copy in which they are filled.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::preprocessing()
{
    using namespace FiberDetectorDetail;
    const TI* input = this->GetInput(0);
    const itk::Size<2> size = requestedSize(input);
    itk::Size<2> work;
    work[0] = scaledLength(size[0], _fx);
    work[1] = scaledLength(size[1], _fy);
    // The doubling follows the truncation, so the working lengths are even in this mode.
    if (settings()._value_do_zoom == 1) {
        work[0] *= 2;
        work[1] *= 2;
    }
    _baseImg = resizeRaw(input, work);
    // The fill is done at input size, before the resize; otherwise the linear interpolation would
    // already have mixed zeros into the pixels along the mask edge.
    const auto filled = neutralFill(input);
    // Without a fill both pointers share one image, so the pre-filters must not write into their
    // input.
    _prefilterInput = filled ? resizeRaw(filled, work) : _baseImg;
    if (settings()._value_use_bandpass_filter != 0)
        bandpassPreprocessing();
    else
        morphologicalPreprocessing();
    // Dropping the reference frees the filled copy, which no later step reads.
    _prefilterInput = nullptr;
}

// Reads the radius and the coefficients as text tokens and stores the coefficients negated, so
// that bright spots come out of the convolution as minima, which the watershed floods as basins.
// Each irregularity in the file raises an exception; no default kernel is substituted.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::InitKernel(itk::Neighborhood<float, 2>& kernel)
{
    using namespace FiberDetectorDetail;
    const QString path =
        Env::getQVar("VOVOVUVU_VIVO") +
        (settings()._value_do_zoom == 1 ? QStringLiteral("/etc/config/bp2.dat") : QStringLiteral("/etc/config/bp.dat"));
    std::ifstream file(QFile::encodeName(path).constData());
    std::string token;
    if (!file || !(file >> token))
        QV_THROW(ProcessingException, logger(), CONFIG, QStringLiteral("FDKERNELFILE"),
                 QStringLiteral("Cannot read the band-pass kernel file %1").arg(path), QString());
    // Whole tokens only: "1.5" is no radius, and its ".5" no coefficient.
    bool ok = false;
    // Base 10 is given explicitly, so "010" is read as 10 and not as an octal number.
    const long radius = QByteArray::fromStdString(token).toLong(&ok, 10);
    // A radius beyond any fibre pitch the detector works at is a damaged file.
    if (!ok || radius < 0 || radius > 256)
        QV_THROW(ProcessingException, logger(), CONFIG, QStringLiteral("FDKERNELFILE"),
                 QStringLiteral("Bad kernel radius %1 in the band-pass kernel file %2")
                     .arg(QString::fromStdString(token.substr(0, 32)), path),
                 QString());
    itk::Size<2> r;
    r.Fill(static_cast<itk::SizeValueType>(radius));
    // SetRadius() also allocates the kernel: radius 1 gives 3 x 3 = 9 coefficients, and
    // kernel.Size() is the count that the loop and the messages use.
    kernel.SetRadius(r);
    for (std::size_t i = 0; i < kernel.Size(); ++i) {
        // When reading stops here, i is the number of coefficients read so far, which is what the
        // message reports; the message for a bad value uses i + 1 as its position.
        if (!(file >> token))
            QV_THROW(ProcessingException, logger(), CONFIG, QStringLiteral("FDKERNELFILE"),
                     QStringLiteral("The band-pass kernel file %1 holds %2 coefficients instead of %3")
                         .arg(path)
                         .arg(i)
                         .arg(kernel.Size()),
                     QString());
        // The value is parsed as a double first, so that the range can be tested before the
        // conversion to float.
        const double v = QByteArray::fromStdString(token).toDouble(&ok);
        // A value out of float range would turn the whole convolved frame into inf and NaN.
        if (!ok || !std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
            QV_THROW(ProcessingException, logger(), CONFIG, QStringLiteral("FDKERNELFILE"),
                     QStringLiteral("Bad coefficient %1 (number %2) in the band-pass kernel file %3")
                         .arg(QString::fromStdString(token.substr(0, 32)))
                         .arg(i + 1)
                         .arg(path),
                     QString());
        kernel[i] = -static_cast<float>(v);
    }
    // A surplus token means that radius and table do not belong together: with radius 1 and a 5 x
    // 5 table the first 9 values would load without complaint and form a wrong kernel.
    if (file >> token)
        QV_THROW(
            ProcessingException, logger(), CONFIG, QStringLiteral("FDKERNELFILE"),
            QStringLiteral("The band-pass kernel file %1 holds more than %2 coefficients").arg(path).arg(kernel.Size()),
            QString());
}

// Convolves the neutrally filled frame into signed values and shifts these into the unsigned range
// that the watershed takes. The kernel is already negated, so no complement is needed here, unlike
// in the morphological mode.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::bandpassPreprocessing()
{
    using ConvolvedImageType = itk::Image<short, 2>;
    itk::Neighborhood<float, 2> kernel;
    InitKernel(kernel);
    auto conv = qvitk::FFTConvolutionImageFilter<TI, ConvolvedImageType, float>::New();
    // preprocessing() sets _prefilterInput before it calls this; _baseImg is the fallback when
    // that pointer is null.
    conv->SetInput(_prefilterInput ? _prefilterInput : _baseImg);
    conv->SetKernel(kernel);
    conv->Update();
    typename ConvolvedImageType::Pointer convolved = conv->GetOutput();
    convolved->DisconnectPipeline();

    const std::size_t n = convolved->GetBufferedRegion().GetNumberOfPixels();
    const short* c = convolved->GetBufferPointer();
    // The minimum becomes level 0: a range of -300 to 500 is moved to 0 to 800. Even the full
    // short range fits, as 32767 + 32768 = 65535. An empty image has no minimum to read, hence the
    // test of n.
    const short m = n ? *std::min_element(c, c + n) : short(0);

    _filteredImg = TI::New();
    _filteredImg->SetRegions(convolved->GetLargestPossibleRegion());
    _filteredImg->SetSpacing(convolved->GetSpacing());
    _filteredImg->SetOrigin(convolved->GetOrigin());
    _filteredImg->Allocate();
    const RawPixelType* base = _baseImg->GetBufferPointer();
    RawPixelType* out = _filteredImg->GetBufferPointer();
    // The zeros are taken from _baseImg, not from the filled frame, so the area outside the mask
    // returns to the lowest level. Offset i serves both buffers, which requires the convolution to
    // keep the frame size.
    for (std::size_t i = 0, nb = _baseImg->GetBufferedRegion().GetNumberOfPixels(); i < nb; ++i)
        out[i] = base[i] == 0 ? RawPixelType(0) : static_cast<RawPixelType>(c[i] - m);
}

// Erosion followed by dilation is an opening: bright specks that cannot hold the diamond sink to
// the level around them, while larger spots keep theirs. The complement then turns the remaining
// spots into basins.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::morphologicalPreprocessing()
{
    using KernelType = itk::DiamondStructuringElement<RawPixelType, 2>;
    KernelType diamond;
    KernelType::RadiusType radius;
    // Radius 1 makes the diamond a pixel and its four direct neighbours.
    radius.Fill(1);
    diamond.SetRadius(radius);
    diamond.CreateStructuringElement();

    auto erode = itk::GrayscaleErodeImageFilter<TI, TI, KernelType>::New();
    erode->SetInput(_prefilterInput ? _prefilterInput : _baseImg);
    erode->SetKernel(diamond);
    auto dilate = itk::GrayscaleDilateImageFilter<TI, TI, KernelType>::New();
    dilate->SetInput(erode->GetOutput());
    dilate->SetKernel(diamond);
    // Updating the last filter pulls the erosion along through the pipeline.
    dilate->Update();
    _filteredImg = dilate->GetOutput();
    _filteredImg->DisconnectPipeline();
    // Zero pixels (outside a bundle mask) stay 0, as in the band-pass mode: complemented,
    // they would form a wall of 65535 that the edge fibres flood up to the frame border,
    // where the border glue would then remove them all. As the lowest level they form one
    // background basin that meets the edge fibres at their own ridges.
    RawPixelType* p = _filteredImg->GetBufferPointer();
    const RawPixelType* base = _baseImg->GetBufferPointer();
    // The complement is computed in int and cut back to 16 bits: 200 becomes 65335, so the
    // brightest pixel ends up lowest.
    for (std::size_t i = 0, n = _filteredImg->GetLargestPossibleRegion().GetNumberOfPixels(); i < n; ++i)
        p[i] = base[i] == 0 ? RawPixelType(0) : static_cast<RawPixelType>(~p[i]);
}

// Produces the first labelling together with the tables the split needs: sizes in _fiberS,
// neighbour sets in _neigh and the mean size.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::watershed()
{
    using namespace FiberDetectorDetail;
    // In this mode the factors are applied a second time, after the pre-filter: a width of 1000 at
    // factor 2 is filtered at 500 and flooded at 250. _baseImg is resized along with _filteredImg
    // because the split reads its intensities at the offsets of the labels.
    if (settings()._value_do_zoom == 2) {
        const itk::Size<2> size = requestedSize(_filteredImg.GetPointer());
        itk::Size<2> work;
        work[0] = scaledLength(size[0], _fx);
        work[1] = scaledLength(size[1], _fy);
        _filteredImg = resizeRaw(_filteredImg, work);
        _baseImg = resizeRaw(_baseImg, work);
    }
    if (settings()._value_use_matlab_watershed != 0)
        _labelImg = immersionWatershed(_filteredImg, nullptr);
    else
        _labelImg = morphologicalWatershed(_filteredImg);

    // The relabelling must precede the tables, since _fiberS and _neigh are indexed by label.
    // _neigh is not rebuilt after the split or the merge, so it is valid only until the first of
    // them renumbers the labels.
    glueBorderCompo(_labelImg, 0, 0);
    reorderCompo(_labelImg, 0);
    sizeCompo(_labelImg, _fiberS, 0);
    neighborhood(_labelImg, _neigh, 0);
    _logStep("Watershed");
}

template <class TI, class TM, class TF>
typename FiberDetectorFilter<TI, TM, TF>::LabelImageType::Pointer FiberDetectorFilter<
    TI, TM, TF>::morphologicalWatershed(const InputImageType* input)
{
    // The two halves are separate methods because _splitRegionsLocally() needs the markers
    // themselves before they are flooded.
    return _floodFromMarkers(input, _hDomeMarkers(input));
}

// The flood grows the given markers and finds no minima of its own, so the markers decide how many
// regions there can be.
template <class TI, class TM, class TF>
typename FiberDetectorFilter<TI, TM, TF>::LabelImageType::Pointer FiberDetectorFilter<TI, TM, TF>::_floodFromMarkers(
    const InputImageType* input, LabelImageType* markers)
{
    auto flood = qvitk::MorphologicalWatershedImageFilter<TI, LabelImageType>::New();
    flood->SetInput(input);
    flood->SetInputLabels(markers);
    flood->Update();
    typename LabelImageType::Pointer labels = flood->GetOutput();
    // Detached from its filter, the image survives the filter's destruction and can be kept or
    // changed by the caller.
    labels->DisconnectPipeline();
    return labels;
}

// Marks the basins by raising the input by h and eroding that back down onto the input. Where
// minima are separated by a ridge lower than h they share one marker, so h sets how much noise is
// ignored. For levels 100, 104, 112 and h = 10 the raised values 110, 114, 122 are reconstructed
// to 110, 110, 112, and the differences 10, 6, 0 mark the first two pixels.
template <class TI, class TM, class TF>
typename FiberDetectorFilter<TI, TM, TF>::LabelImageType::Pointer FiberDetectorFilter<TI, TM, TF>::_hDomeMarkers(
    const InputImageType* input)
{
    using namespace FiberDetectorDetail;
    using KernelType = itk::DiamondStructuringElement<RawPixelType, 2>;
    using AddFilter = itk::UnaryFunctorImageFilter<TI, TI, SaturatingAdd>;

    auto add = AddFilter::New();
    add->SetInput(input);
    SaturatingAdd addH;
    addH.h = static_cast<RawPixelType>(settings()._value_h_dome_watershed);
    add->SetFunctor(addH);

    KernelType diamond;
    KernelType::RadiusType radius;
    radius.Fill(1);
    diamond.SetRadius(radius);
    diamond.CreateStructuringElement();
    auto reconstruction = itk::GrayscaleReconstructionErosionImageFilter<TI, TI, KernelType>::New();
    reconstruction->SetInput(add->GetOutput());
    // The input acts as the floor of the reconstruction, which therefore never falls below it.
    reconstruction->SetInputMask(const_cast<InputImageType*>(input));
    reconstruction->SetKernel(diamond);

    // The difference cannot be negative, because the reconstruction stays at or above the input;
    // it can go straight into the unsigned label type.
    auto difference = itk::SubtractImageFilter<TI, TI, LabelImageType>::New();
    difference->SetInput1(reconstruction->GetOutput());
    difference->SetInput2(input);
    difference->Update();
    typename LabelImageType::Pointer domes = difference->GetOutput();
    domes->DisconnectPipeline();

    using FacesCalculator = itk::NeighborhoodAlgorithm::ImageBoundaryFacesCalculator<LabelImageType>;
    FacesCalculator faces;
    itk::Size<2> one;
    one.Fill(1);
    const auto list = faces(domes, domes->GetLargestPossibleRegion(), one);
    // The calculator returns the interior first and the boundary strips after it, so starting at
    // the second entry clears the one-pixel frame border. No marker then starts on the border
    // itself.
    for (auto face = std::next(list.begin()); face != list.end(); ++face) {
        itk::ImageRegionIterator<LabelImageType> it(domes, *face);
        for (; !it.IsAtEnd(); ++it)
            it.Set(0);
    }

    // Each connected patch of non-zero differences becomes one marker; the height of the
    // difference no longer matters from here on.
    auto components = ConnectedComponentFilter::New();
    components->SetInput(domes);
    components->Update();
    typename LabelImageType::Pointer markers = components->GetOutput();
    markers->DisconnectPipeline();
    return markers;
}

// Labels by immersion, without markers. watershed() passes null for indices, and splitBiggest()
// passes the offsets of the selected pixels.
template <class TI, class TM, class TF>
typename FiberDetectorFilter<TI, TM, TF>::LabelImageType::Pointer FiberDetectorFilter<TI, TM, TF>::immersionWatershed(
    const InputImageType* input, const IndexListType* indices)
{
    auto flood = itk::ImmersionWatershedImageFilter<TI, LabelImageType>::New();
    flood->SetInput(input);
    flood->SetIndices(indices);

    using BallType = itk::BinaryBallStructuringElement<LabelPixelType, 2>;
    BallType ball;
    BallType::RadiusType radius;
    radius.Fill(1);
    ball.SetRadius(radius);
    ball.CreateStructuringElement();
    auto dilate = itk::GrayscaleDilateImageFilter<LabelImageType, LabelImageType, BallType>::New();
    // A grey dilation takes the largest label in the neighbourhood, so unlabelled pixels next to a
    // region are filled: a 0 between labels 4 and 7 becomes 7. For the same reason the higher
    // label also gains the touching pixels of the lower one.
    dilate->SetInput(flood->GetOutput());
    dilate->SetKernel(ball);
    dilate->Update();
    typename LabelImageType::Pointer labels = dilate->GetOutput();
    labels->DisconnectPipeline();
    return labels;
}

// Brings the labels to the input size for the centres and decides what GetZoomedLabelImage() will
// return.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::ScaleLabelImage()
{
    using namespace FiberDetectorDetail;
    const TI* input = this->GetInput(0);
    const itk::Size<2> size = requestedSize(input);
    // With equal sizes both pointers name the same image, so the masking below and the renumbering
    // in RemoveEmptyLabels() show in _labelImg too.
    if (requestedSize(_labelImg.GetPointer()) == size)
        _mapImg = _labelImg;
    else
        _mapImg = resizeLabels(_labelImg, size);

    const RawPixelType* in = input->GetBufferPointer();
    LabelPixelType* map = _mapImg->GetBufferPointer();
    // The mask is applied again at input size, because a nearest-neighbour resize can carry a
    // label across the mask edge.
    for (std::size_t i = 0, n = input->GetBufferedRegion().GetNumberOfPixels(); i < n; ++i)
        if (in[i] == 0)
            map[i] = 0;

    if (settings()._value_measure_confidence == 0) {
        // _mapImg holds its own reference, so the component image outlives this reset.
        _labelImg = nullptr;
        return;
    }
    itk::Size<2> zoomed;
    const bool onZoomed = settings()._value_measure_confidence_on_zoomed_image != 0;
    zoomed[0] = scaledLength(onZoomed ? 2 * size[0] : size[0], _fx);
    zoomed[1] = scaledLength(onZoomed ? 2 * size[1] : size[1], _fy);
    // Widths alone are compared, with a wide tolerance, so a pixel of rounding causes no resize:
    // 1000 against 1001 gives 0.999 and the labels are kept. A width of 500 where 1000 is wanted
    // gives 0.5 and is resized, while 1000 where 500 is wanted gives 2 and the component image is
    // used instead.
    const double q = static_cast<double>(requestedSize(_labelImg.GetPointer())[0]) / static_cast<double>(zoomed[0]);
    if (q < 2.0 / 3.0)
        _labelImg = resizeLabels(_labelImg, zoomed);
    else if (q > 1.5)
        _labelImg = _mapImg;
}

// The resize and the masking can leave a label without pixels, which would otherwise become a mesh
// point without a fibre.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::RemoveEmptyLabels()
{
    sizeCompo(_mapImg, _fiberS, 0);
    // Fibre labels become 1, 2, … in their old order; 0 stays 0 even when no pixel holds it.
    std::vector<LabelPixelType> renumber(_fiberS.size(), 0);
    LabelPixelType next = 1;
    for (std::size_t i = 1; i < _fiberS.size(); ++i) {
        // An empty label gets the number that the next filled one takes, which is harmless since
        // no pixel carries it: sizes {b, 5, 0, 7} give {0, 1, 2, 2}, so label 3 becomes 2.
        renumber[i] = next;
        if (_fiberS[i] != 0)
            ++next;
    }
    LabelPixelType* p = _mapImg->GetBufferPointer();
    for (std::size_t i = 0, n = _mapImg->GetRequestedRegion().GetNumberOfPixels(); i < n; ++i)
        p[i] = renumber[p[i]];
}

template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::createOutputMesh()
{
    // The sizes are counted again because _fiberS still follows the numbering from before
    // RemoveEmptyLabels().
    sizeCompo(_mapImg, _fiberS, 0);
    const std::size_t n = _fiberS.size();
    TM* mesh = this->GetOutput();
    // Setting one value first makes sure that the point data container exists before it is
    // resized.
    mesh->SetPointData(0, 0);
    // Entry 0 of the tables is the background, so n entries give n - 1 points. With the background
    // alone both containers shrink to 0, which also removes the placeholder point.
    mesh->GetPoints()->resize(n - 1);
    mesh->GetPointData()->resize(n - 1);

    std::vector<std::uint32_t> sx(n, 0), sy(n, 0);
    const itk::Size<2> size = _mapImg->GetRequestedRegion().GetSize();
    const LabelPixelType* p = _mapImg->GetBufferPointer();
    for (std::uint32_t y = 0; y < size[1]; ++y)
        for (std::uint32_t x = 0; x < size[0]; ++x, ++p) {
            sx[*p] += x;
            sy[*p] += y;
        }
    for (std::size_t i = 1; i < n; ++i) {
        const double s = static_cast<double>(_fiberS[i]);
        typename TM::PointType point;
        // A region with pixels at x = 4, 5 and 6 gets 15 / 3 = 5.0. The coordinates are pixel
        // indices; spacing and origin do not enter.
        point[0] = s > 0 ? sx[i] / s : 0.0;
        point[1] = s > 0 ? sy[i] / s : 0.0;
        mesh->SetPoint(i - 1, point);
        mesh->SetPointData(i - 1, static_cast<LabelPixelType>(i));
    }
    // This comes last because it overwrites some of the points set above and leaves the others as
    // they are.
    _centreEdgeFibres();
}

// A region that meets the background (the bundle's edge or mask) has no neighbour fibre on
// that side to stop it: it runs out to the mask, and its pixel centroid moves outward. Its
// centre is taken from the fibre's own bright core instead: the centroid of its pixels
// weighted by their intensity above the middle of the region's range. Regions enclosed by
// other fibres keep their pixel centroid.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::_centreEdgeFibres()
{
    const TI* input = this->GetInput(0);
    const itk::Size<2> size = _mapImg->GetRequestedRegion().GetSize();
    // The map's offsets are used on the input buffer below, so on any difference in size the plain
    // centroids stay.
    if (FiberDetectorDetail::requestedSize(input) != size || input->GetBufferedRegion().GetSize() != size)
        return;
    const long w = static_cast<long>(size[0]), h = static_cast<long>(size[1]);
    const std::size_t n = _fiberS.size();
    const LabelPixelType* map = _mapImg->GetBufferPointer();
    const RawPixelType* in = input->GetBufferPointer();

    std::vector<unsigned char> edge(n, 0);
    // The start values are the opposite ends of the range, so the first pixel of a label sets both
    // its bounds.
    std::vector<RawPixelType> low(n, 65535), high(n, 0);
    bool any = false;
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const long i = y * w + x;
            const LabelPixelType l = map[i];
            if (l == 0)
                continue;
            low[l] = std::min(low[l], in[i]);
            high[l] = std::max(high[l], in[i]);
            // The position tests keep the access inside the frame, and also mean that touching the
            // frame border does not count as meeting the background; a direct neighbour with label
            // 0 is required.
            if ((x > 0 && map[i - 1] == 0) || (x + 1 < w && map[i + 1] == 0) || (y > 0 && map[i - w] == 0) ||
                (y + 1 < h && map[i + w] == 0)) {
                edge[l] = 1;
                any = true;
            }
        }
    if (!any)
        return;

    std::vector<double> sw(n, 0.0), swx(n, 0.0), swy(n, 0.0);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const long i = y * w + x;
            const LabelPixelType l = map[i];
            // edge[0] is never set, so this skips the background as well as the enclosed regions.
            if (!edge[l])
                continue;
            // For a region ranging from 100 to 300 the middle is 200: a pixel of 260 weighs 60,
            // and one of 180 is ignored.
            const double weight = static_cast<double>(in[i]) - 0.5 * (double(low[l]) + double(high[l]));
            if (weight > 0) {
                sw[l] += weight;
                swx[l] += weight * static_cast<double>(x);
                swy[l] += weight * static_cast<double>(y);
            }
        }
    TM* mesh = this->GetOutput();
    for (std::size_t l = 1; l < n; ++l)
        if (edge[l] && sw[l] > 0) {
            typename TM::PointType point;
            point[0] = swx[l] / sw[l];
            point[1] = swy[l] / sw[l];
            mesh->SetPoint(l - 1, point);
        }
}

template <class TI, class TM, class TF>
std::uint32_t FiberDetectorFilter<TI, TM, TF>::_selectOversized(std::vector<unsigned char>& lut) const
{
    using namespace FiberDetectorDetail;
    // The limit is truncated and the comparison is strict: factor 1.5 and mean 41 give 61.5, hence
    // 61, so a region of 62 pixels qualifies by size and one of 61 does not.
    const auto limit = static_cast<std::uint32_t>(static_cast<long double>(settings()._value_oversized_factor) *
                                                  static_cast<long double>(_fiberSizeMean));
    const int neighLimit = settings()._value_oversized_neigh_limit;
    lut.assign(_fiberS.size(), 0);
    std::uint32_t count = 0;
    // A region must exceed both limits, size and number of neighbours. Counting from 1 keeps the
    // background unselected, and the double bound keeps k inside both tables.
    for (std::size_t k = 1; k < _neigh.size() && k < _fiberS.size(); ++k)
        if (_fiberS[k] > limit && static_cast<long>(_neigh[k].size()) > neighLimit) {
            lut[k] = 1;
            ++count;
        }
    return count;
}

// Closes a split: the new labels start above the old ones and leave gaps, so they are renumbered
// before the sizes and the mean are taken for the merge step.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::_relabelAfterSplit()
{
    reorderCompo(_labelImg, 0);
    sizeCompo(_labelImg, _fiberS, 0);
    _logStep("Split");
}

// Floods the selected regions again on their raw intensities in _baseImg, not on the filtered
// frame. Returns false, with labels and log untouched, when no region is oversized.
template <class TI, class TM, class TF>
bool FiberDetectorFilter<TI, TM, TF>::splitBiggest()
{
    using namespace FiberDetectorDetail;
    if (settings()._value_use_matlab_watershed == 0)
        return splitBiggest2();

    std::vector<unsigned char> lutBig;
    if (_selectOversized(lutBig) == 0)
        return false;
    // Existing labels run from 0 to _fiberS.size() - 1, so numbers from base upwards cannot
    // collide with them. With 101 entries base is 102 and piece 1 becomes 103; selected pixels
    // that got no piece take 102 and not the background's 0.
    const auto base = static_cast<LabelPixelType>(_fiberS.size() + 1);

    const auto region = _labelImg->GetLargestPossibleRegion();
    const std::size_t n = region.GetNumberOfPixels();
    const LabelPixelType* labels = _labelImg->GetBufferPointer();
    auto indices = IndexListType::New();
    for (std::size_t i = 0; i < n; ++i)
        if (labels[i] < lutBig.size() && lutBig[labels[i]])
            indices->push_back(static_cast<unsigned int>(i));

    auto complemented = TI::New();
    complemented->SetRegions(region);
    complemented->Allocate();
    // Everything outside the selection stays at the highest level, so it acts as a wall around the
    // basins.
    complemented->FillBuffer(65535);
    const RawPixelType* intensity = _baseImg->GetBufferPointer();
    RawPixelType* c = complemented->GetBufferPointer();
    for (unsigned int i : indices->CastToSTLConstContainer())
        c[i] = static_cast<RawPixelType>(~intensity[i]);

    const typename LabelImageType::Pointer split = immersionWatershed(complemented, indices);
    const LabelPixelType* s = split->GetBufferPointer();
    LabelPixelType* out = _labelImg->GetBufferPointer();
    // Pixels outside the selection keep their old label.
    for (unsigned int i : indices->CastToSTLConstContainer())
        out[i] = base + s[i];
    _relabelAfterSplit();
    return true;
}

template <class TI, class TM, class TF>
bool FiberDetectorFilter<TI, TM, TF>::splitBiggest2()
{
    using MaskImageType = itk::Image<unsigned char, 2>;
    std::vector<unsigned char> lutBig;
    if (_selectOversized(lutBig) == 0)
        return false;
    const auto base = static_cast<LabelPixelType>(_fiberS.size() + 1);
    if (!_splitWholeFrame) {
        _splitRegionsLocally(lutBig, base);
        _relabelAfterSplit();
        return true;
    }

    auto toMask = LutImageFilter<LabelImageType, MaskImageType>::New();
    toMask->SetInput(_labelImg);
    // The table maps selected labels to 1 and the others to 0, which serves as the mask here and
    // as the write filter at the end.
    toMask->GetFunctor()._lut = lutBig;
    auto masker = itk::MaskImageFilter<TI, MaskImageType, TI>::New();
    masker->SetInput1(_baseImg);
    masker->SetInput2(toMask->GetOutput());
    masker->Update();
    typename TI::Pointer masked = masker->GetOutput();
    masked->DisconnectPipeline();
    RawPixelType* m = masked->GetBufferPointer();
    const std::size_t n = _labelImg->GetLargestPossibleRegion().GetNumberOfPixels();
    // The masked-out pixels are 0 and become 65535, the same wall that the local variant builds
    // around its groups.
    for (std::size_t i = 0; i < n; ++i)
        m[i] = static_cast<RawPixelType>(~m[i]);

    const typename LabelImageType::Pointer split = morphologicalWatershed(masked);
    const unsigned char* mask = toMask->GetOutput()->GetBufferPointer();
    const LabelPixelType* s = split->GetBufferPointer();
    LabelPixelType* out = _labelImg->GetBufferPointer();
    for (std::size_t i = 0; i < n; ++i)
        if (mask[i] == 1)
            out[i] = base + s[i];
    _relabelAfterSplit();
    return true;
}

// The whole-frame split floods the selected regions' complemented intensities with 65535
// everywhere else. Groups of selected pixels that do not touch (8-connectivity) are walled
// apart by that plateau: neither the reconstruction (4-connected) nor the flood crosses it, and
// no dome lies on it. So each group is flooded alone in its box widened by one pixel of wall
// (the frame border stays the border), and the markers are numbered as the whole-frame
// labelling numbers them: by the raster position of their first pixel.
template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::_splitRegionsLocally(const std::vector<unsigned char>& lutBig,
                                                           LabelPixelType base)
{
    const itk::Size<2> size = _labelImg->GetLargestPossibleRegion().GetSize();
    const long w = static_cast<long>(size[0]), h = static_cast<long>(size[1]);
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    LabelPixelType* out = _labelImg->GetBufferPointer();
    const RawPixelType* intensity = _baseImg->GetBufferPointer();

    // group[i]: 1 + index of the pixel's group among the selected pixels, 0 elsewhere.
    struct Box
    {
        long x0, y0, x1, y1;
    };
    std::vector<std::uint32_t> group(n, 0);
    std::vector<Box> boxes;
    std::vector<long> stack;
    for (std::size_t start = 0; start < n; ++start) {
        // The old labels are read throughout the grouping; out is not written before the last loop
        // of the method.
        const LabelPixelType l = out[start];
        if (group[start] != 0 || l >= lutBig.size() || !lutBig[l])
            continue;
        const auto g = static_cast<std::uint32_t>(boxes.size() + 1);
        // The box starts inverted, so the first pixel taken from the stack sets all four sides.
        Box box {w, h, -1, -1};
        group[start] = g;
        stack.push_back(static_cast<long>(start));
        while (!stack.empty()) {
            const long i = stack.back();
            stack.pop_back();
            const long x = i % w, y = i / w;
            box = Box {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
            for (long dy = -1; dy <= 1; ++dy)
                for (long dx = -1; dx <= 1; ++dx) {
                    const long qx = x + dx, qy = y + dy;
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h)
                        continue;
                    const long q = qy * w + qx;
                    const LabelPixelType ql = out[q];
                    if (group[q] == 0 && ql < lutBig.size() && lutBig[ql]) {
                        // A pixel is marked when it is pushed, not when it is popped, so it enters
                        // the stack once. Selected regions that touch fall into the same group,
                        // even if their labels differ.
                        group[q] = g;
                        stack.push_back(q);
                    }
                }
        }
        boxes.push_back(box);
    }

    // Pieces of every group, numbered 1 … within their group; firstPixel: raster position of
    // each marker's first pixel in the frame.
    std::vector<std::uint32_t> pieceOffset(boxes.size() + 1, 0);
    std::vector<std::size_t> firstPixel;
    std::vector<std::uint32_t> piece(n, 0);
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const auto g = static_cast<std::uint32_t>(k + 1);
        // A group spanning x = 12 to 30 gets the box 11 to 31, while one starting at x = 0 keeps
        // 0, as there is no pixel beyond the frame to act as wall.
        const long x0 = std::max(0L, boxes[k].x0 - 1), y0 = std::max(0L, boxes[k].y0 - 1);
        const long x1 = std::min(w - 1, boxes[k].x1 + 1), y1 = std::min(h - 1, boxes[k].y1 + 1);
        const long cw = x1 - x0 + 1, ch = y1 - y0 + 1;
        // The offset is the number of markers found in earlier groups: if group 1 has 3 markers,
        // marker 2 of group 2 is piece 5 and its first pixel is firstPixel[4].
        pieceOffset[g] = static_cast<std::uint32_t>(firstPixel.size());
        if (cw < 2 || ch < 2) {
            // Too small for the watershed's frame: every pixel lies on the border and stays 0.
            continue;
        }
        auto crop = TI::New();
        typename TI::RegionType region;
        region.SetSize(0, static_cast<itk::SizeValueType>(cw));
        region.SetSize(1, static_cast<itk::SizeValueType>(ch));
        crop->SetRegions(region);
        crop->Allocate();
        RawPixelType* c = crop->GetBufferPointer();
        for (long y = 0; y < ch; ++y)
            for (long x = 0; x < cw; ++x) {
                const long i = (y + y0) * w + x + x0;
                // Selected pixels of another group that fall into this box are walled off as well,
                // so a group cannot flood into its neighbour.
                c[y * cw + x] = group[i] == g ? static_cast<RawPixelType>(~intensity[i]) : RawPixelType(65535);
            }
        const typename LabelImageType::Pointer markers = _hDomeMarkers(crop);
        const LabelPixelType* m = markers->GetBufferPointer();
        for (long y = 0; y < ch; ++y)
            for (long x = 0; x < cw; ++x) {
                const LabelPixelType label = m[y * cw + x];
                // This appends once per marker and relies on the labels first appearing in
                // ascending raster order: with offset 3 and size 3, label 1 gives 4 > 3 and is
                // stored, its next pixel gives 4 > 4 and is not.
                if (label != 0 && pieceOffset[g] + label > firstPixel.size())
                    firstPixel.push_back(static_cast<std::size_t>((y + y0) * w + x + x0));
            }
        const typename LabelImageType::Pointer flooded = _floodFromMarkers(crop, markers);
        const LabelPixelType* s = flooded->GetBufferPointer();
        for (long y = 0; y < ch; ++y)
            for (long x = 0; x < cw; ++x) {
                const long i = (y + y0) * w + x + x0;
                // Unflooded pixels keep piece 0, which number[0] = 0 later turns into base itself.
                if (group[i] == g && s[y * cw + x] != 0)
                    piece[i] = pieceOffset[g] + s[y * cw + x];
            }
    }

    // Whole-frame marker numbers: the rank of each marker's first pixel.
    std::vector<std::uint32_t> order(firstPixel.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return firstPixel[a] < firstPixel[b]; });
    std::vector<LabelPixelType> number(firstPixel.size() + 1, 0);
    // First pixels {50, 10, 30} sort to order {1, 2, 0}, so piece 2 gets number 1, piece 3 gets 2
    // and piece 1 gets 3. Each pixel belongs to one marker at most, so there are no ties to
    // settle.
    for (std::uint32_t r = 0; r < order.size(); ++r)
        number[order[r] + 1] = static_cast<LabelPixelType>(r + 1);
    for (std::size_t i = 0; i < n; ++i)
        if (group[i] != 0)
            out[i] = base + number[piece[i]];
}

// Merges by way of a graph built from the current labels, so it needs neither _neigh nor the size
// table from the split. The result is a table from old to new label that is applied to the whole
// image; the return value is always 0.
template <class TI, class TM, class TF>
int FiberDetectorFilter<TI, TM, TF>::mergeSmallest()
{
    std::vector<unsigned int> mergeTab;
    {
        // The inner scope releases the graph before the relabelling allocates another image.
        FdMergeGraph graph;
        graph.build(_labelImg.GetPointer());
        graph.mergeNodes();
        graph.mergeTable(mergeTab);
    }
    // The table is looked up once per pixel, so an entry has to name its final label: with 7 to 4
    // and 4 to 2 left as a chain, the pixels of 7 would end up as 4 although that label has been
    // merged away.
    resolveMergeChains(mergeTab);

    auto relabel = LutImageFilter<LabelImageType, LabelImageType>::New();
    relabel->SetInput(_labelImg);
    relabel->GetFunctor()._lut = mergeTab;
    relabel->Update();
    _labelImg = relabel->GetOutput();
    _labelImg->DisconnectPipeline();
    // Merged labels leave gaps in the numbering; closing them before the count keeps empty entries
    // from lowering the mean size.
    reorderCompo(_labelImg, 0);
    sizeCompo(_labelImg, _fiberS, 0);
    _logStep("Merge");
    return 0;
}

} // namespace qv

#endif
