#ifndef QV_FASTIMAGEWRITING_H
#define QV_FASTIMAGEWRITING_H

#include <libimagecore/imagepixeltypes.h>

#include <string>

namespace qv {

// Write one image through ITK's image file writer; the format follows filename (movie
// files for names containing ".zrv", PNG, MetaImage ".mhd", ...). The input is neither
// changed nor kept. Failures are logged on "processing.fastimagewriting", then thrown as
// qv::ProcessingException: "IMGWRITNULLINPUT" for a null input, "IMGWRITEX" for an ITK
// failure while writing.
//
// writeCastShort, writeCastUshort and writeRaw register the movie image IO factory first,
// so ".zrv" names become movies; writePng relies on whatever is registered already.

// Pixels cast to signed 16 bits (fractions truncated, integers keep their low 16 bits).
// Instances: 2-D float, 2-D RawPixelType.
template <class ImageType>
void writeCastShort(const ImageType* input, std::string filename);

// Pixels cast to unsigned 16 bits. Instances: 2-D LabelPixelType, RawPixelType, float.
template <class ImageType>
void writeCastUshort(const ImageType* input, std::string filename);

// The image as it is. Instances: 2-D disp_type, RawPixelType, itk::Vector<double, 2>,
// double, float, itk::RGBPixel<unsigned char> (8-bit colour pictures); 3-D float.
template <class ImageType>
void writeRaw(const ImageType* input, std::string filename);

// Intensities mapped linearly from [minimum, maximum] of the image onto [0, 255], written
// as unsigned 8-bit pixels. Instances: 2-D RawPixelType, disp_type, double, float.
template <class ImageType>
void writePng(const ImageType* input, std::string filename);

} // namespace qv

#endif
