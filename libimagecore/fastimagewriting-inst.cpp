/*
 * Compiles the image writers for a fixed list of image types and supplies the registration of
 * ITK's PNG and MetaImage factories, through which ITK's file writer finds those two formats.
 */
#include <libimagecore/fastimagewriting.hxx>

#include <itkMetaImageIOFactory.h>
#include <itkPNGImageIOFactory.h>
#include <itkRGBPixel.h>
#include <itkVector.h>

namespace qv {

namespace fastimagewriting_detail {

namespace {

// New() returns a temporary smart pointer; the base-class pointer handed back takes its own
// reference before that temporary goes, so the factory survives.
itk::ObjectFactoryBase::Pointer makePngFactory() { return itk::PNGImageIOFactory::New().GetPointer(); }
itk::ObjectFactoryBase::Pointer makeMetaImageFactory() { return itk::MetaImageIOFactory::New().GetPointer(); }

} // namespace

void registerStandardImageIOFactories()
{
    registerFactoryOnce("PNGImageIOFactory", &makePngFactory);
    registerFactoryOnce("MetaImageIOFactory", &makeMetaImageFactory);
}

} // namespace fastimagewriting_detail

// RawPixelType and disp_type must differ from each other and from float and double, since writeRaw
// is instantiated for all four and a repeated explicit instantiation is an error; the same holds
// among LabelPixelType, RawPixelType and float for writeCastUshort.
typedef itk::Image<float, 2> FloatImage;
typedef itk::Image<double, 2> DoubleImage;
typedef itk::Image<RawPixelType, 2> RawImage;
typedef itk::Image<disp_type, 2> DispImage;
typedef itk::Image<LabelPixelType, 2> LabelImage;

template void writeCastShort(const FloatImage*, std::string);
template void writeCastShort(const RawImage*, std::string);

template void writeCastUshort(const LabelImage*, std::string);
template void writeCastUshort(const RawImage*, std::string);
template void writeCastUshort(const FloatImage*, std::string);

template void writeRaw(const DispImage*, std::string);
template void writeRaw(const RawImage*, std::string);
template void writeRaw(const itk::Image<itk::Vector<double, 2>, 2>*, std::string);
template void writeRaw(const itk::Image<float, 3>*, std::string);
template void writeRaw(const DoubleImage*, std::string);
template void writeRaw(const FloatImage*, std::string);
template void writeRaw(const itk::Image<itk::RGBPixel<unsigned char>, 2>*, std::string);

template void writePng(const RawImage*, std::string);
template void writePng(const DispImage*, std::string);
template void writePng(const DoubleImage*, std::string);
template void writePng(const FloatImage*, std::string);

} // namespace qv
