/*
 * Writes an image to a file through ITK, either with its own pixel type or after converting the
 * pixels. The public templates first call prepare, which rejects a null image and registers the
 * image IO factories, and then build a short ITK pipeline that ends in a file writer. ITK
 * pipelines are lazy, so the conversion, the choice of format and the file access happen in the
 * writer's Update. An itk::ExceptionObject thrown there is logged and leaves as a
 * ProcessingException.
 */
#ifndef QV_FASTIMAGEWRITING_HXX
#define QV_FASTIMAGEWRITING_HXX

#include <libimagecore/fastimagewriting.h>

#include <libimagecore/processingexception.h>
#include <libimagecore/zrvimageiofactory.h>

#include <libjournal/logthrow.h>

#include <itkCastImageFilter.h>
#include <itkImage.h>
#include <itkImageFileWriter.h>
#include <itkRescaleIntensityImageFilter.h>

namespace qv {

namespace fastimagewriting_detail {

inline const Logger* logger() { return Logger::logger("processing.fastimagewriting"); }

// ITK 5 registers no image IO by itself: PNG and MetaImage are registered here, once.
void registerStandardImageIOFactories();

// The location is handed down from the public template, so the report points to that function and
// not to this helper.
[[noreturn]] inline void throwNullInput(const LocationInfo& location)
{
    logAndThrow<ProcessingException>(logger(), SOFTWARE, QStringLiteral("IMGWRITNULLINPUT"),
                                     QStringLiteral("Null input image"), QString(), location);
}

[[noreturn]] inline void throwWriteFailure(const itk::ExceptionObject& e, const LocationInfo& location)
{
    logAndThrow<ProcessingException>(
        logger(), SOFTWARE, QStringLiteral("IMGWRITEX"),
        QStringLiteral("Writer caught an exception:%1").arg(QString::fromLocal8Bit(e.what())), QString(), location);
}

// Must run before the writer's Update, because ITK finds the IO object for a file name by asking
// the registered factories. The null test comes first, so a null input registers nothing.
template <class ImageType>
void prepare(const ImageType* input, bool withMovieFactory, const LocationInfo& location)
{
    if (input == nullptr)
        throwNullInput(location);
    if (withMovieFactory)
        ZRVImageIOFactory::RegisterOneFactory();
    registerStandardImageIOFactories();
}

// OutputImageType is named by the caller and ImageType is deduced. The cast converts pixel by
// pixel without rescaling or clamping: 40000 cast to a signed 16-bit pixel becomes 40000 - 65536 =
// -25536.
template <class OutputImageType, class ImageType>
void castAndWrite(const ImageType* input, const std::string& filename, const LocationInfo& location)
{
    typedef itk::CastImageFilter<ImageType, OutputImageType> CastFilterType;
    typename CastFilterType::Pointer CastFilter = CastFilterType::New();
    // In place, a cast between equal types would take over the caller's buffer.
    CastFilter->InPlaceOff();
    CastFilter->SetInput(input);
    typename itk::ImageFileWriter<OutputImageType>::Pointer writer = itk::ImageFileWriter<OutputImageType>::New();
    writer->SetInput(CastFilter->GetOutput());
    writer->SetFileName(filename);
    try {
        writer->Update();
    } catch (const itk::ExceptionObject& e) {
        throwWriteFailure(e, location);
    }
}

} // namespace fastimagewriting_detail

template <class ImageType>
void writeCastShort(const ImageType* input, std::string filename)
{
    fastimagewriting_detail::prepare(input, true, QV_LOCATION);
    fastimagewriting_detail::castAndWrite<itk::Image<disp_type, 2>>(input, filename, QV_LOCATION);
}

template <class ImageType>
void writeCastUshort(const ImageType* input, std::string filename)
{
    fastimagewriting_detail::prepare(input, true, QV_LOCATION);
    fastimagewriting_detail::castAndWrite<itk::Image<RawPixelType, 2>>(input, filename, QV_LOCATION);
}

// No filter stands before the writer, so the IO object chosen for the file name must support the
// pixel type of ImageType itself.
template <class ImageType>
void writeRaw(const ImageType* input, std::string filename)
{
    fastimagewriting_detail::prepare(input, true, QV_LOCATION);
    typedef itk::ImageFileWriter<ImageType> WriterType;
    typename WriterType::Pointer writer = WriterType::New();
    writer->SetInput(input);
    writer->SetFileName(filename);
    try {
        writer->Update();
    } catch (const itk::ExceptionObject& e) {
        fastimagewriting_detail::throwWriteFailure(e, QV_LOCATION);
    }
}

// Stretches the image's own minimum and maximum to 0 and 255. With pixels from 100 to 610 the
// factor is 255 / 510 = 0.5, so 300 is written as 100. Grey levels of two files are therefore not
// comparable.
template <class ImageType>
void writePng(const ImageType* input, std::string filename)
{
    fastimagewriting_detail::prepare(input, false, QV_LOCATION);
    typedef unsigned char OutputPixelType;
    typedef itk::Image<OutputPixelType, 2> OutputImageType;
    try {
        typedef itk::RescaleIntensityImageFilter<ImageType, OutputImageType> RescaleFilterType;
        typename RescaleFilterType::Pointer RescaleT = RescaleFilterType::New();
        RescaleT->SetOutputMinimum(0);
        RescaleT->SetOutputMaximum(255);
        RescaleT->SetInput(input);
        typename itk::ImageFileWriter<OutputImageType>::Pointer writer = itk::ImageFileWriter<OutputImageType>::New();
        writer->SetInput(RescaleT->GetOutput());
        writer->SetFileName(filename);
        writer->Update();
    } catch (const itk::ExceptionObject& e) {
        fastimagewriting_detail::throwWriteFailure(e, QV_LOCATION);
    }
}

} // namespace qv

#endif
