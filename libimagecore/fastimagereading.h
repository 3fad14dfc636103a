#ifndef QV_FASTIMAGEREADING_H
#define QV_FASTIMAGEREADING_H

#include <itkImage.h>

#include <QString>

namespace qv {

// Reads an image file through ITK's readers (movie files through qv::ZRVImageIO, whose
// factory it registers) into a 2-D image: a movie of two frames or more gives the mean of
// its frames, written into the image that image refers to (a new one when null); otherwise
// image is made to refer to a new image. The file's values are converted to PixelType as
// ITK converts them.
// Failures: the movie reader's qv::IOFileException (missing file, not a movie) passes
// through; any ITK failure is logged, then thrown as qv::ProcessingException "IMGREADEX".
// Instances: float, unsigned short, unsigned int.
template <class PixelType>
void readInto2dImage(const QString& filename, itk::SmartPointer<itk::Image<PixelType, 2>>& image);

} // namespace qv

#endif
