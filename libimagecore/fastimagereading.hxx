/*
 * Turns an image or movie file into one 2-D image. readInto2dImage first asks the movie reader for
 * the number of frames and their dimension: with fewer than two frames the file is read directly
 * as a 2-D image, otherwise it is read as a 3-D stack and averaged into one. Frames that are
 * themselves 3-D go through readStackOf3dFrames, which brings them into the same stack form.
 */
#ifndef QV_FASTIMAGEREADING_HXX
#define QV_FASTIMAGEREADING_HXX

#include <libimagecore/fastimagereading.h>

#include <libimagecore/processingexception.h>
#include <libimagecore/temporalmeanfunc.h>
#include <libimagecore/zrvimageiofactory.h>

#include <libjournal/logthrow.h>
#include <libmoviestore/imagereader.h>

#include <itkImageFileReader.h>

#include <QFile>

#include <string>

namespace qv {

namespace fastimagereading_detail {

// A movie of 3-D frames reads as (width, height, 1, frames); its frames, one plane each,
// become the slices of a 3-D stack sharing the read pixels.
template <class PixelType>
typename itk::Image<PixelType, 3>::Pointer readStackOf3dFrames(const std::string& name)
{
    typedef itk::Image<PixelType, 3> Image3DType;
    typedef itk::Image<PixelType, 4> Image4DType;
    typename itk::ImageFileReader<Image4DType>::Pointer reader = itk::ImageFileReader<Image4DType>::New();
    reader->SetFileName(name);
    reader->Update();
    typename Image4DType::Pointer frames = reader->GetOutput();
    const typename Image4DType::RegionType region4 = frames->GetLargestPossibleRegion();
    // The stack below takes over the pixel buffer as it is, so the buffer must hold the whole
    // region; this throw ends as IMGREADEX in readInto2dImage.
    if (frames->GetBufferedRegion() != region4)
        throw itk::ExceptionObject(__FILE__, __LINE__, "The frames of " + name + " were not read whole.", ITK_LOCATION);
    typename Image3DType::SizeType size;
    size[0] = region4.GetSize(0);
    size[1] = region4.GetSize(1);
    // A file of 512 x 512 x 1 x 30 becomes 30 slices of 512 x 512.
    size[2] = region4.GetSize(2) * region4.GetSize(3);
    typename Image3DType::SpacingType spacing;
    typename Image3DType::PointType origin;
    for (unsigned axis = 0; axis < 3; ++axis) {
        // The stack's third axis runs over the frames, so its spacing and origin come from axis 3
        // of the file, not from the one-plane axis 2.
        spacing[axis] = frames->GetSpacing()[axis == 2 ? 3 : axis];
        origin[axis] = frames->GetOrigin()[axis == 2 ? 3 : axis];
    }
    typename Image3DType::Pointer stack = Image3DType::New();
    stack->SetRegions(typename Image3DType::RegionType(size));
    stack->SetSpacing(spacing);
    stack->SetOrigin(origin);
    // Shared by reference count, so the pixels outlive the reader.
    stack->SetPixelContainer(frames->GetPixelContainer());
    return stack;
}

} // namespace fastimagereading_detail

template <class PixelType>
void readInto2dImage(const QString& filename, itk::SmartPointer<itk::Image<PixelType, 2>>& image)
{
    typedef itk::Image<PixelType, 2> Image2DType;
    typedef itk::Image<PixelType, 3> Image3DType;
    typedef itk::ImageFileReader<Image2DType> Reader2DType;
    typedef itk::ImageFileReader<Image3DType> Reader3DType;

    const std::string name = QFile::encodeName(filename).toStdString();
    try {
        // Must precede the ITK readers, which find the movie format through the registered
        // factories.
        ZRVImageIOFactory::RegisterOneFactory();
        unsigned frames = 0;
        int frameDimension = 2;
        {
            // The scope destroys this reader before ITK opens the file; a movie that reports no
            // dimension counts as having 2-D frames.
            ImageReader movie(filename);
            frames = movie.nbFrames();
            if (!movie.dimension(frameDimension))
                frameDimension = 2;
        }
        if (frames < 2) {
            typename Reader2DType::Pointer reader = Reader2DType::New();
            reader->SetFileName(name);
            reader->Update();
            image = reader->GetOutput();
            // Detached from the reader, so that the caller's image no longer depends on a pipeline
            // that ends here.
            image->DisconnectPipeline();
            return;
        }
        typename Image3DType::Pointer stack;
        if (frameDimension == 3) {
            stack = fastimagereading_detail::readStackOf3dFrames<PixelType>(name);
        } else {
            typename Reader3DType::Pointer reader = Reader3DType::New();
            reader->SetFileName(name);
            reader->Update();
            stack = reader->GetOutput();
        }
        if (!image)
            image = Image2DType::New();
        functionComputeTemporalMean(stack.GetPointer(), image.GetPointer());
    } catch (const itk::ExceptionObject& e) {
        QV_THROW(ProcessingException, Logger::logger("processing.fastimagereading"), SOFTWARE,
                 QStringLiteral("IMGREADEX"),
                 QStringLiteral("Reader caught an exception:%1").arg(QString::fromLocal8Bit(e.what())), QString());
    }
}

} // namespace qv

#endif
