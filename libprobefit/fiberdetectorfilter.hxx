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
    static Logger* const log = Logger::logger("calibration.fiberdetectorfilter");
    return log;
}

inline void debug(const char* message)
{
    if (logger()->isDebugEnabled())
        logger()->forceLog(LogLevel::getDebug(), SOFTWARE, QString(), QString::fromLatin1(message), QV_LOCATION);
}

inline const StandardConfiguration& settings() { return calibrationConfig().standard; }

// Truncated toward zero, as the working sizes are.
inline itk::SizeValueType scaledLength(itk::SizeValueType n, float factor)
{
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
        return static_cast<RawPixelType>(std::min<unsigned int>(65535u, unsigned(v) + h));
    }
    bool operator==(const SaturatingAdd& o) const { return h == o.h; }
    bool operator!=(const SaturatingAdd& o) const { return h != o.h; }
    unsigned int h = 0;
};

} // namespace FiberDetectorDetail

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
    if (auto* input = const_cast<TI*>(this->GetInput(0)))
        input->SetRequestedRegionToLargestPossibleRegion();
}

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
    for (std::size_t i = 0; i < _processLog.size(); ++i)
        os << _processLog[i] << " \tfiber mean size = " << _fiberSizeMeanLog[i]
           << " \tnb of fibers = " << _nbFibersLog[i] << std::endl;
}

template <class TI, class TM, class TF>
float FiberDetectorFilter<TI, TM, TF>::_meanFiberSize() const
{
    const std::size_t n = _fiberS.size();
    if (n < 2)
        return 0.f;
    std::int32_t sum = 0;
    for (std::size_t i = 1; i < n; ++i)
        sum += static_cast<std::int32_t>(_fiberS[i]);
    return static_cast<float>(sum) / static_cast<float>(n - 1);
}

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
    if (settings()._value_use_bandpass_filter == 0) {
        debug("SplitBiggest");
        splitBiggest();
        progress.CompletedPixel();
        debug("MergeSmallest");
        mergeSmallest();
        progress.CompletedPixel();
    }
    ScaleLabelImage();
    RemoveEmptyLabels();
    debug("CreateOutputMesh");
    createOutputMesh();
}

template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::preprocessing()
{
    using namespace FiberDetectorDetail;
    const TI* input = this->GetInput(0);
    const itk::Size<2> size = requestedSize(input);
    itk::Size<2> work;
    work[0] = scaledLength(size[0], _fx);
    work[1] = scaledLength(size[1], _fy);
    if (settings()._value_do_zoom == 1) {
        work[0] *= 2;
        work[1] *= 2;
    }
    _baseImg = resizeRaw(input, work);
    if (settings()._value_use_bandpass_filter != 0)
        bandpassPreprocessing();
    else
        morphologicalPreprocessing();
}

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
    const long radius = QByteArray::fromStdString(token).toLong(&ok, 10);
    // A radius beyond any fibre pitch the detector works at is a damaged file.
    if (!ok || radius < 0 || radius > 256)
        QV_THROW(ProcessingException, logger(), CONFIG, QStringLiteral("FDKERNELFILE"),
                 QStringLiteral("Bad kernel radius %1 in the band-pass kernel file %2")
                     .arg(QString::fromStdString(token.substr(0, 32)), path),
                 QString());
    itk::Size<2> r;
    r.Fill(static_cast<itk::SizeValueType>(radius));
    kernel.SetRadius(r);
    for (std::size_t i = 0; i < kernel.Size(); ++i) {
        if (!(file >> token))
            QV_THROW(ProcessingException, logger(), CONFIG, QStringLiteral("FDKERNELFILE"),
                     QStringLiteral("The band-pass kernel file %1 holds %2 coefficients instead of %3")
                         .arg(path)
                         .arg(i)
                         .arg(kernel.Size()),
                     QString());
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
    if (file >> token)
        QV_THROW(
            ProcessingException, logger(), CONFIG, QStringLiteral("FDKERNELFILE"),
            QStringLiteral("The band-pass kernel file %1 holds more than %2 coefficients").arg(path).arg(kernel.Size()),
            QString());
}

template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::bandpassPreprocessing()
{
    using ConvolvedImageType = itk::Image<short, 2>;
    itk::Neighborhood<float, 2> kernel;
    InitKernel(kernel);
    auto conv = qvitk::FFTConvolutionImageFilter<TI, ConvolvedImageType, float>::New();
    conv->SetInput(_baseImg);
    conv->SetKernel(kernel);
    conv->Update();
    typename ConvolvedImageType::Pointer convolved = conv->GetOutput();
    convolved->DisconnectPipeline();

    const std::size_t n = convolved->GetBufferedRegion().GetNumberOfPixels();
    const short* c = convolved->GetBufferPointer();
    const short m = n ? *std::min_element(c, c + n) : short(0);

    _filteredImg = TI::New();
    _filteredImg->SetRegions(convolved->GetLargestPossibleRegion());
    _filteredImg->SetSpacing(convolved->GetSpacing());
    _filteredImg->SetOrigin(convolved->GetOrigin());
    _filteredImg->Allocate();
    const RawPixelType* base = _baseImg->GetBufferPointer();
    RawPixelType* out = _filteredImg->GetBufferPointer();
    for (std::size_t i = 0, nb = _baseImg->GetBufferedRegion().GetNumberOfPixels(); i < nb; ++i)
        out[i] = base[i] == 0 ? RawPixelType(0) : static_cast<RawPixelType>(c[i] - m);
}

template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::morphologicalPreprocessing()
{
    using KernelType = itk::DiamondStructuringElement<RawPixelType, 2>;
    KernelType diamond;
    KernelType::RadiusType radius;
    radius.Fill(1);
    diamond.SetRadius(radius);
    diamond.CreateStructuringElement();

    auto erode = itk::GrayscaleErodeImageFilter<TI, TI, KernelType>::New();
    erode->SetInput(_baseImg);
    erode->SetKernel(diamond);
    auto dilate = itk::GrayscaleDilateImageFilter<TI, TI, KernelType>::New();
    dilate->SetInput(erode->GetOutput());
    dilate->SetKernel(diamond);
    dilate->Update();
    _filteredImg = dilate->GetOutput();
    _filteredImg->DisconnectPipeline();
    // Zero pixels (outside a bundle mask) stay 0, as in the band-pass mode: complemented,
    // they would form a wall of 65535 that the edge fibres flood up to the frame border,
    // where the border glue would then remove them all.
    RawPixelType* p = _filteredImg->GetBufferPointer();
    const RawPixelType* base = _baseImg->GetBufferPointer();
    for (std::size_t i = 0, n = _filteredImg->GetLargestPossibleRegion().GetNumberOfPixels(); i < n; ++i)
        p[i] = base[i] == 0 ? RawPixelType(0) : static_cast<RawPixelType>(~p[i]);
}

template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::watershed()
{
    using namespace FiberDetectorDetail;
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
    reconstruction->SetInputMask(const_cast<InputImageType*>(input));
    reconstruction->SetKernel(diamond);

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
    for (auto face = std::next(list.begin()); face != list.end(); ++face) {
        itk::ImageRegionIterator<LabelImageType> it(domes, *face);
        for (; !it.IsAtEnd(); ++it)
            it.Set(0);
    }

    auto components = ConnectedComponentFilter::New();
    components->SetInput(domes);
    components->Update();
    typename LabelImageType::Pointer markers = components->GetOutput();
    markers->DisconnectPipeline();

    auto flood = qvitk::MorphologicalWatershedImageFilter<TI, LabelImageType>::New();
    flood->SetInput(input);
    flood->SetInputLabels(markers);
    flood->Update();
    typename LabelImageType::Pointer labels = flood->GetOutput();
    labels->DisconnectPipeline();
    return labels;
}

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
    dilate->SetInput(flood->GetOutput());
    dilate->SetKernel(ball);
    dilate->Update();
    typename LabelImageType::Pointer labels = dilate->GetOutput();
    labels->DisconnectPipeline();
    return labels;
}

template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::ScaleLabelImage()
{
    using namespace FiberDetectorDetail;
    const TI* input = this->GetInput(0);
    const itk::Size<2> size = requestedSize(input);
    if (requestedSize(_labelImg.GetPointer()) == size)
        _mapImg = _labelImg;
    else
        _mapImg = resizeLabels(_labelImg, size);

    const RawPixelType* in = input->GetBufferPointer();
    LabelPixelType* map = _mapImg->GetBufferPointer();
    for (std::size_t i = 0, n = input->GetBufferedRegion().GetNumberOfPixels(); i < n; ++i)
        if (in[i] == 0)
            map[i] = 0;

    if (settings()._value_measure_confidence == 0) {
        _labelImg = nullptr;
        return;
    }
    itk::Size<2> zoomed;
    const bool onZoomed = settings()._value_measure_confidence_on_zoomed_image != 0;
    zoomed[0] = scaledLength(onZoomed ? 2 * size[0] : size[0], _fx);
    zoomed[1] = scaledLength(onZoomed ? 2 * size[1] : size[1], _fy);
    const double q = static_cast<double>(requestedSize(_labelImg.GetPointer())[0]) / static_cast<double>(zoomed[0]);
    if (q < 2.0 / 3.0)
        _labelImg = resizeLabels(_labelImg, zoomed);
    else if (q > 1.5)
        _labelImg = _mapImg;
}

template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::RemoveEmptyLabels()
{
    sizeCompo(_mapImg, _fiberS, 0);
    // Fibre labels become 1, 2, … in their old order; 0 stays 0 even when no pixel holds it.
    std::vector<LabelPixelType> renumber(_fiberS.size(), 0);
    LabelPixelType next = 1;
    for (std::size_t i = 1; i < _fiberS.size(); ++i) {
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
    sizeCompo(_mapImg, _fiberS, 0);
    const std::size_t n = _fiberS.size();
    TM* mesh = this->GetOutput();
    mesh->SetPointData(0, 0);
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
        point[0] = s > 0 ? sx[i] / s : 0.0;
        point[1] = s > 0 ? sy[i] / s : 0.0;
        mesh->SetPoint(i - 1, point);
        mesh->SetPointData(i - 1, static_cast<LabelPixelType>(i));
    }
}

template <class TI, class TM, class TF>
std::uint32_t FiberDetectorFilter<TI, TM, TF>::_selectOversized(std::vector<unsigned char>& lut) const
{
    using namespace FiberDetectorDetail;
    const auto limit = static_cast<std::uint32_t>(static_cast<long double>(settings()._value_oversized_factor) *
                                                  static_cast<long double>(_fiberSizeMean));
    const int neighLimit = settings()._value_oversized_neigh_limit;
    lut.assign(_fiberS.size(), 0);
    std::uint32_t count = 0;
    for (std::size_t k = 1; k < _neigh.size() && k < _fiberS.size(); ++k)
        if (_fiberS[k] > limit && static_cast<long>(_neigh[k].size()) > neighLimit) {
            lut[k] = 1;
            ++count;
        }
    return count;
}

template <class TI, class TM, class TF>
void FiberDetectorFilter<TI, TM, TF>::_relabelAfterSplit()
{
    reorderCompo(_labelImg, 0);
    sizeCompo(_labelImg, _fiberS, 0);
    _logStep("Split");
}

template <class TI, class TM, class TF>
bool FiberDetectorFilter<TI, TM, TF>::splitBiggest()
{
    using namespace FiberDetectorDetail;
    if (settings()._value_use_matlab_watershed == 0)
        return splitBiggest2();

    std::vector<unsigned char> lutBig;
    if (_selectOversized(lutBig) == 0)
        return false;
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
    complemented->FillBuffer(65535);
    const RawPixelType* intensity = _baseImg->GetBufferPointer();
    RawPixelType* c = complemented->GetBufferPointer();
    for (unsigned int i : indices->CastToSTLConstContainer())
        c[i] = static_cast<RawPixelType>(~intensity[i]);

    const typename LabelImageType::Pointer split = immersionWatershed(complemented, indices);
    const LabelPixelType* s = split->GetBufferPointer();
    LabelPixelType* out = _labelImg->GetBufferPointer();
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

    auto toMask = LutImageFilter<LabelImageType, MaskImageType>::New();
    toMask->SetInput(_labelImg);
    toMask->GetFunctor()._lut = lutBig;
    auto masker = itk::MaskImageFilter<TI, MaskImageType, TI>::New();
    masker->SetInput1(_baseImg);
    masker->SetInput2(toMask->GetOutput());
    masker->Update();
    typename TI::Pointer masked = masker->GetOutput();
    masked->DisconnectPipeline();
    RawPixelType* m = masked->GetBufferPointer();
    const std::size_t n = _labelImg->GetLargestPossibleRegion().GetNumberOfPixels();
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

template <class TI, class TM, class TF>
int FiberDetectorFilter<TI, TM, TF>::mergeSmallest()
{
    std::vector<unsigned int> mergeTab;
    {
        FdMergeGraph graph;
        graph.build(_labelImg.GetPointer());
        graph.mergeNodes();
        graph.mergeTable(mergeTab);
    }
    resolveMergeChains(mergeTab);

    auto relabel = LutImageFilter<LabelImageType, LabelImageType>::New();
    relabel->SetInput(_labelImg);
    relabel->GetFunctor()._lut = mergeTab;
    relabel->Update();
    _labelImg = relabel->GetOutput();
    _labelImg->DisconnectPipeline();
    reorderCompo(_labelImg, 0);
    sizeCompo(_labelImg, _fiberS, 0);
    _logStep("Merge");
    return 0;
}

} // namespace qv

#endif
