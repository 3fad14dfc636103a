/*
 * Copies frames, fibre positions and fibre values of the open movie into ITK images and
 * containers. The stored pixel type is known only at run time, so visitStoredType switches on it
 * once and runs a loop compiled for that type: convertFrame for whole frames, gatherValues for
 * single offsets. Point data passes from getITKPointDataContainer through
 * getITKPointDataContainerFromOffsets to getPointDataFromOffsets, which checks the offsets before
 * it reads. Many failures come back as false, and by then the target may already have been
 * resized.
 */
#ifndef QV_ITKIMAGEREADER_HXX
#define QV_ITKIMAGEREADER_HXX

#include <libimagecore/itkimagereader.h>

#include <libjournal/logger.h>

#include <itkMetaDataObject.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace qv {
namespace itkimagereader_detail {

// The function-local static looks the logger up on first use and keeps the pointer for later
// calls.
inline const Logger* processingLogger()
{
    static const Logger* const logger = Logger::logger("processing");
    return logger;
}

// An empty object that carries a type as a function argument; a generic lambda gets the type back
// with decltype(tag)::type.
template <class T>
struct PixelTag
{
    typedef T type;
};

// Calls f(PixelTag<stored type>()) for the eight scalar movie pixel types; false for any other.
template <class F>
bool visitStoredType(QVImagePixelType type, F&& f)
{
    // The callable is compiled for all eight types whichever one is met at run time, so its body
    // must be valid for each of them.
    switch (type) {
    case QV_FLOAT: f(PixelTag<float>()); return true;
    case QV_DOUBLE: f(PixelTag<double>()); return true;
    case QV_UCHAR: f(PixelTag<std::uint8_t>()); return true;
    case QV_CHAR: f(PixelTag<std::int8_t>()); return true;
    case QV_USHORT: f(PixelTag<std::uint16_t>()); return true;
    case QV_SHORT: f(PixelTag<std::int16_t>()); return true;
    case QV_UINT: f(PixelTag<std::uint32_t>()); return true;
    case QV_INT: f(PixelTag<std::int32_t>()); return true;
    default: return false;
    }
}

// Plain value conversion: floating values lose their fraction, integers keep their low bits.
// A floating value outside an integer target's range saturates and NaN gives 0, since C++
// leaves those conversions undefined.
template <class TDst, class TSrc>
inline TDst convertPixel(TSrc v)
{
    if constexpr (std::is_floating_point<TSrc>::value && std::is_integral<TDst>::value) {
        // The NaN test comes first because NaN fails both range comparisons and would reach the
        // cast. To unsigned short, 300.7 gives 300, −3.2 gives 0 and 70000.0 gives 65535, whereas
        // the integer 70000 skips this block and wraps to 4464.
        const double d = static_cast<double>(v);
        if (std::isnan(d))
            return TDst(0);
        if (d <= static_cast<double>(std::numeric_limits<TDst>::lowest()))
            return std::numeric_limits<TDst>::lowest();
        if (d >= static_cast<double>(std::numeric_limits<TDst>::max()))
            return std::numeric_limits<TDst>::max();
    }
    return static_cast<TDst>(v);
}

template <class TDst, class TSrc>
inline void convertFrame(const void* src, TDst* dst, std::size_t n)
{
    // Equal types need no conversion, so the block is copied whole. In both branches src must hold
    // n values of TSrc and dst must have room for n of TDst.
    if constexpr (std::is_same<TDst, TSrc>::value) {
        std::memcpy(dst, src, n * sizeof(TDst));
    } else {
        const TSrc* s = static_cast<const TSrc*>(src);
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = convertPixel<TDst>(s[i]);
    }
}

template <class TDst, class TSrc>
inline void gatherValues(const void* src, const unsigned int* offsets, TDst* dst, std::size_t n)
{
    const TSrc* s = static_cast<const TSrc*>(src);
    // Offsets are not checked here; the caller has to make sure that the largest one lies inside
    // the frame.
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = convertPixel<TDst>(s[offsets[i]]);
}

} // namespace itkimagereader_detail

template <class TPixelType, class TCoordRepType>
ItkImageReader<TPixelType, TCoordRepType>::ItkImageReader() : ImageReader(boost::shared_ptr<IReconstructionService>())
{}

template <class TPixelType, class TCoordRepType>
ItkImageReader<TPixelType, TCoordRepType>::ItkImageReader(const QString& fileName)
    : ImageReader(fileName, boost::shared_ptr<IReconstructionService>())
{}

template <class TPixelType, class TCoordRepType>
bool ItkImageReader<TPixelType, TCoordRepType>::getSpacing(SpacingType& spacing) const
{
    // Filled first, so each early return below leaves unit spacing behind.
    spacing.Fill(1.0);
    int w = 0, h = 0;
    if (!width(w) || !height(h))
        return false;
    float fovx = 0, fovy = 0;
    if (!attribute(QStringLiteral("fovx"), fovx) || !attribute(QStringLiteral("fovy"), fovy))
        return false;
    // Example: a field of view 500 wide over 1000 pixels gives 0.5. A width of 0 gives infinity or
    // NaN in this floating division, and the test below rejects both.
    const double sx = static_cast<double>(fovx) / w;
    const double sy = static_cast<double>(fovy) / h;
    // A zero, negative or infinite spacing would break every ITK image it is given to.
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0.0 || sy <= 0.0)
        return false;
    spacing[0] = sx;
    spacing[1] = sy;
    return true;
}

template <class TPixelType, class TCoordRepType>
bool ItkImageReader<TPixelType, TCoordRepType>::_convertiblePixelType(QVImagePixelType type) const
{
    const Logger* logger = itkimagereader_detail::processingLogger();
    // Colour types would fail the next test as well; they are tested apart to get a message of
    // their own.
    if (type == QV_RGB || type == QV_RGBA) {
        QV_LOG_ERROR(logger, IMPROCESS, QStringLiteral("ITKIMGREADER"), QStringLiteral("Unsupported pixel type"));
        return false;
    }
    // The empty callable converts nothing: the call just asks whether the type is one that
    // visitStoredType knows.
    if (!itkimagereader_detail::visitStoredType(type, [](auto) {})) {
        QV_LOG_ERROR(logger, IMPROCESS, QStringLiteral("ITKIMGREADER"), QStringLiteral("Unknown pixel type"));
        return false;
    }
    // Per-fibre movies are handed out as rebuilt rasters of 16-bit values whatever they declare.
    if (dataType() == QLatin1String("vec") && GetPixBits(type) != 16) {
        QV_LOG_ERROR(logger, IMPROCESS, QStringLiteral("ITKIMGREADER"),
                     QStringLiteral("Per-fibre frames are rebuilt as 16-bit values; pixel type %1 cannot be read "
                                    "from them")
                         .arg(int(type)));
        return false;
    }
    return true;
}

template <class TPixelType, class TCoordRepType>
bool ItkImageReader<TPixelType, TCoordRepType>::getITKFrame(ImagePointer& image, unsigned int idx,
                                                            CoordinatesMode coordmode)
{
    int w = 0, h = 0, bits = 0;
    // These tests come before the image is created or changed, so a movie without usable metadata
    // leaves the caller's image as it was.
    if (!width(w) || !height(h) || !pixBits(bits) || bits == 0 || w < 1 || h < 1)
        return false;
    QVImagePixelType pixtype = QV_UNKNOWN;
    pixType(pixtype);
    if (pixtype == QV_UNKNOWN)
        return false;

    typename ImageType::SizeType size;
    size[0] = static_cast<itk::SizeValueType>(w);
    size[1] = static_cast<itk::SizeValueType>(h);
    if (!image)
        image = ImageType::New();

    if (coordmode == RasterCoordinatesSpacingFromFOV) {
        SpacingType spacing;
        // The unit label is written only together with a spacing taken from the field of view.
        if (getSpacing(spacing)) {
            image->SetSpacing(spacing);
            itk::EncapsulateMetaData<std::string>(image->GetMetaDataDictionary(), "ITK_VoxelUnits",
                                                  std::string("um. "));
        }
    }
    typename ImageType::PointType origin;
    origin.Fill(0.0);
    image->SetOrigin(origin);
    // Allocate keeps a buffer whose capacity suffices, so a reused image keeps its memory.
    image->SetRegions(typename ImageType::RegionType(size));
    image->Allocate();

    const void* data = nullptr;
    // The image already has its new size here. If this read or the type check below fails, its
    // pixels are not those of frame idx, and the caller must not use them.
    if (!getFrame(data, idx))
        return false;
    if (!_convertiblePixelType(pixtype))
        return false;
    TPixelType* dst = image->GetBufferPointer();
    const std::size_t n = std::size_t(w) * std::size_t(h);
    // The type has passed _convertiblePixelType, so one of the eight cases runs and the ignored
    // result is true.
    itkimagereader_detail::visitStoredType(pixtype, [&](auto tag) {
        itkimagereader_detail::convertFrame<TPixelType, typename decltype(tag)::type>(data, dst, n);
    });
    // Writing through the raw pointer does not touch the time stamp; without this call, filters
    // downstream could take a reused image for unchanged.
    image->Modified();
    return true;
}

template <class TPixelType, class TCoordRepType>
bool ItkImageReader<TPixelType, TCoordRepType>::getITKPointsContainer(PointsContainerPointer points,
                                                                      CoordinatesMode coordmode,
                                                                      FiberFilteringMode mode)
{
    if (!points)
        return false;
    std::vector<float> cont_indexes;
    getRasterFiberContinuousIndexes(cont_indexes, mode);
    if (cont_indexes.empty()) {
        // Emptying the container keeps points of an earlier call from being taken for the current
        // ones.
        points->Initialize();
        points->Modified();
        return false;
    }
    // The list is flat, x then y for each fibre, so n fibres take 2n values.
    const std::size_t n = cont_indexes.size() / 2;
    points->CastToSTLContainer().resize(n);
    SpacingType spacing;
    // In unit mode getSpacing is not called at all; when it fails in the other mode, points stay
    // in pixels and the call still succeeds. With spacing 0.5 on both axes the centre (10.5, 4)
    // becomes (5.25, 2).
    if (coordmode != RasterCoordinatesSpacingFromFOV || !getSpacing(spacing))
        spacing.Fill(1.0);
    auto& elements = points->CastToSTLContainer();
    for (std::size_t k = 0; k < n; ++k) {
        elements[k][0] = static_cast<TCoordRepType>(static_cast<double>(cont_indexes[2 * k]) * spacing[0]);
        elements[k][1] = static_cast<TCoordRepType>(static_cast<double>(cont_indexes[2 * k + 1]) * spacing[1]);
    }
    points->Modified();
    return true;
}

template <class TPixelType, class TCoordRepType>
bool ItkImageReader<TPixelType, TCoordRepType>::getITKFibersIndexContainer(FibersIndexContainerPointer indexes,
                                                                           FiberFilteringMode mode)
{
    if (!indexes)
        return false;
    std::vector<unsigned int> uindexes;
    getRasterFiberIndexes(uindexes, mode);
    // As with the points, an empty fibre list clears the container and returns false.
    if (uindexes.empty()) {
        indexes->Initialize();
        indexes->Modified();
        return false;
    }
    const std::size_t n = uindexes.size() / 2;
    auto& elements = indexes->CastToSTLContainer();
    elements.resize(n);
    // Pairs arrive as column then row, the axis order of an ITK index, so they are copied without
    // a swap.
    for (std::size_t k = 0; k < n; ++k) {
        elements[k][0] = static_cast<itk::IndexValueType>(uindexes[2 * k]);
        elements[k][1] = static_cast<itk::IndexValueType>(uindexes[2 * k + 1]);
    }
    // Elements were changed through the STL container, which leaves the time stamp alone, so it is
    // advanced by hand.
    indexes->Modified();
    return true;
}

template <class TPixelType, class TCoordRepType>
bool ItkImageReader<TPixelType, TCoordRepType>::getPointDataFromOffsets(std::vector<TPixelType>& pointdata,
                                                                        const std::vector<unsigned int>& offsets,
                                                                        unsigned int idx)
{
    QVImagePixelType pixtype = QV_UNKNOWN;
    if (!pixType(pixtype))
        return false;
    // Resized before the frame is read: after a later false the vector has the right length, but
    // its values are not those of the frame.
    pointdata.resize(offsets.size());
    const void* data = nullptr;
    if (!getFrame(data, idx))
        return false;
    if (!_convertiblePixelType(pixtype))
        return false;
    // With no offsets there is no largest one to dereference. The call then succeeds with an empty
    // result, provided the frame can be read.
    if (!offsets.empty()) {
        int w = 0, h = 0;
        // The product is formed in 64 bits so that large frames cannot overflow int. An unknown
        // size counts as 0 pixels, which refuses any offset.
        const std::uint64_t pixels = width(w) && height(h) && w > 0 && h > 0 ? std::uint64_t(w) * std::uint64_t(h) : 0;
        // Offsets are unsigned, so testing the largest covers them all: in a frame of 100 × 50,
        // 4999 passes and 5000 is refused.
        const unsigned int largest = *std::max_element(offsets.begin(), offsets.end());
        if (largest >= pixels) {
            QV_LOG_ERROR(
                itkimagereader_detail::processingLogger(), IMPROCESS, QStringLiteral("ITKIMGREADER"),
                QStringLiteral("Fibre offset %1 lies outside the frame of %2 pixels").arg(largest).arg(pixels));
            return false;
        }
    }
    itkimagereader_detail::visitStoredType(pixtype, [&](auto tag) {
        itkimagereader_detail::gatherValues<TPixelType, typename decltype(tag)::type>(data, offsets.data(),
                                                                                      pointdata.data(), offsets.size());
    });
    return true;
}

template <class TPixelType, class TCoordRepType>
bool ItkImageReader<TPixelType, TCoordRepType>::getITKPointDataContainerFromOffsets(
    PointDataContainerPointer pointdata, const std::vector<unsigned int>& offsets, unsigned int idx)
{
    if (!pointdata)
        return false;
    bool result = false;
    // The container may have been resized before an exception leaves the call, so its time stamp
    // is advanced on that path too before the exception goes on.
    try {
        result = getPointDataFromOffsets(pointdata->CastToSTLContainer(), offsets, idx);
    } catch (...) {
        pointdata->Modified();
        throw;
    }
    pointdata->Modified();
    return result;
}

template <class TPixelType, class TCoordRepType>
bool ItkImageReader<TPixelType, TCoordRepType>::getITKPointDataContainer(PointDataContainerPointer pointdata,
                                                                         unsigned int idx, FiberFilteringMode mode)
{
    if (!pointdata)
        return false;
    std::vector<unsigned int> offsets;
    // If this yields no offsets, the frame is still read and the result can be true with an empty
    // container, unlike the two position getters, which return false without fibres.
    getFiberOffsets(offsets, mode);
    return getITKPointDataContainerFromOffsets(pointdata, offsets, idx);
}

} // namespace qv

#endif
