#ifndef QV_PROBEFITTYPES_H
#define QV_PROBEFITTYPES_H

#include <libimagecore/imagepixeltypes.h>

#include <itkBoundingBox.h>
#include <itkDefaultStaticMeshTraits.h>
#include <itkImage.h>
#include <itkMesh.h>
#include <itkPoint.h>
#include <itkRGBPixel.h>
#include <itkVectorContainer.h>

namespace qv {

// Fibre centres: one point (x, y) per fibre in fibre order, double coordinates; the point
// data is the fibre's label where a calibration sets it.
typedef itk::Mesh<LabelPixelType, 2u,
                  itk::DefaultStaticMeshTraits<LabelPixelType, 2u, 2u, double, double, LabelPixelType>>
    FiberMeshType;
// Bundle box (float corners).
typedef itk::BoundingBox<long, 2, float, itk::VectorContainer<long, itk::Point<float, 2u>>> BundleBoxType;

typedef itk::Image<RawPixelType, 2u> RawImage2DType;
typedef itk::Image<LabelPixelType, 2u> LabelImage2DType;
typedef itk::Image<disp_type, 2u> DispImage2DType;
// Colour pictures (fibre confidence).
typedef itk::Image<itk::RGBPixel<unsigned char>, 2u> RGBImageType;

typedef float vec_type; // one per-fibre value

} // namespace qv

#endif
