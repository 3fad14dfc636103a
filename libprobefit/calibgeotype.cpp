/*
 * Keeps the result of a fibre calibration in memory and moves it to and from disk. Flat lists of
 * x, y values become a mesh on loading and are flattened again on saving. Both savers check what
 * they need and then share one writer, so the injection file and the map file get the same
 * spacing, centres and bundle box. The combined save runs them on temporary files and commits the
 * group at the end. Images are held by smart pointer, so the record and its callers see the same
 * pixels.
 */
#include <libprobefit/calibgeotype.h>

#include <libbasics/processingexception.h>
#include <libbasics/qvpalette.h>
#include <libbasics/safesave.h>
#include <libimagecore/fastimagereading.h>
#include <libjournal/logthrow.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <algorithm>
#include <limits>

namespace qv {

namespace {

Logger* calibGeoTypeLogger()
{
    static Logger* const log = Logger::logger("calibration.calibgeotype");
    return log;
}

// Does not return, so a caller can go on to use the pointers it has just tested without an else
// branch.
[[noreturn]] void fail(const char* code, const QString& message)
{
    QV_THROW(ProcessingException, calibGeoTypeLogger(), IMPROCESS, QString::fromLatin1(code), message, QString());
}

void fillMesh(FiberMeshType* mesh, const std::vector<float>& fibers)
{
    // Label i + 1 leaves 0 for the background. The list {10, 20, 30, 40, 5} gives point 0 at (10,
    // 20) with label 1 and point 1 at (30, 40) with label 2; the integer division drops the lone
    // 5.
    const std::size_t n = fibers.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        FiberMeshType::PointType p;
        p[0] = fibers[2 * i];
        p[1] = fibers[2 * i + 1];
        mesh->SetPoint(i, p);
        mesh->SetPointData(i, static_cast<LabelPixelType>(i + 1));
    }
}

// Attributes and the one frame shared by both calibration files.
template <class PixelType>
void writeImageFile(const QString& file, const itk::Image<PixelType, 2u>* image, const itk::Vector<double, 2u>& spacing,
                    QVImagePixelType pixType, const std::vector<float>& centres, int cropMin, int cropMax,
                    const BundleBoxType* bbox, const QString& keptFibers)
{
    const itk::Size<2u> size = image->GetLargestPossibleRegion().GetSize();
    ImageWriter writer;
    writer.create(file, true);
    writer.width(static_cast<int>(size[0]));
    writer.height(static_cast<int>(size[1]));
    // The field of view is the pixel count times the spacing: 500 columns at a spacing of 1.2 give
    // 600. The product is formed in double and narrowed once for the attribute.
    const float fovx = static_cast<float>(double(size[0]) * spacing[0]);
    const float fovy = static_cast<float>(double(size[1]) * spacing[1]);
    writer.attribute(QStringLiteral("fovx"), fovx);
    writer.attribute(QStringLiteral("fovy"), fovy);
    writer.attribute(QStringLiteral("pfovx"), fovx);
    writer.attribute(QStringLiteral("pfovy"), fovy);
    writer.pixType(pixType);
    writer.dimension(2);
    // The length is in bytes, not pixels: a 512 x 512 image of 2-byte pixels passes 524288.
    writer.addFrame(image->GetBufferPointer(), static_cast<int>(size[0] * size[1] * sizeof(PixelType)), -1.0f);
    // Four values are two centres. With fewer than two fibres neither the centres nor the palette
    // is written, and the crop range given by the caller goes unused.
    if (centres.size() >= 4) {
        writer.addRasterFiberContinuousIndexes(centres);
        QvPalette pal;
        pal.initDefault();
        pal._name = QStringLiteral("Default");
        pal._cropMinInt = cropMin;
        pal._cropMaxInt = cropMax;
        writer.setPalette(pal);
    }
    if (bbox) {
        const BundleBoxType::PointType lo = bbox->GetMinimum(), hi = bbox->GetMaximum();
        writer.addBundleBoundingBoxCoords(lo[0], lo[1], hi[0], hi[1]);
    }
    if (!keptFibers.isEmpty())
        writer.attribute(QStringLiteral("kept_fibers"), keptFibers);
    // Closed before returning, because saveCalibration goes on to rename the file once its writers
    // are done.
    writer.close();
}

} // namespace

CalibGeoType::CalibGeoType() = default;
CalibGeoType::~CalibGeoType() = default;

void CalibGeoType::setBundleBoundingBox(const BoundingBoxType* box)
{
    // The corners are read into a new box before _bbox is replaced, so passing the record's own
    // box works.
    BoundingBoxType::Pointer copy = BoundingBoxType::New();
    copy->SetMinimum(box->GetMinimum());
    copy->SetMaximum(box->GetMaximum());
    _bbox = copy;
}

unsigned int CalibGeoType::getNumberOfFibers() const
{
    // A missing mesh and a mesh without a point container both count as 0 fibres, so the number
    // may be asked before a calibration is set.
    if (!_meshRaw || !_meshRaw->GetPoints())
        return 0;
    return static_cast<unsigned int>(_meshRaw->GetNumberOfPoints());
}

void CalibGeoType::getRawRasterFiberContinuousIndexesTab(std::vector<float>& tab) const
{
    const unsigned int n = getNumberOfFibers();
    // Without fibres the table ends up empty and the loop never touches _meshRaw, which may be
    // null then.
    tab.resize(2 * std::size_t(n));
    for (unsigned int i = 0; i < n; ++i) {
        const MeshType::PointType p = _meshRaw->GetPoint(i);
        tab[2 * i] = static_cast<float>(p[0]);
        tab[2 * i + 1] = static_cast<float>(p[1]);
    }
}

void CalibGeoType::loadCalibFromData(RawImage2DType* injImg, LabelImage2DType* mapImg, const std::vector<float>& fibers,
                                     const BoundingBoxType* bbox)
{
    _fiber = injImg;
    _label = mapImg;
    // A new mesh is built instead of refilling the old one, which somebody else may still share.
    MeshType::Pointer mesh = MeshType::New();
    fillMesh(mesh, fibers);
    _meshRaw = mesh;
    if (bbox)
        setBundleBoundingBox(bbox);
    else
        _bbox = nullptr;
}

void CalibGeoType::loadCalibFromData(RawImage2DType* injImg, const std::vector<vec_type>& gainCoefs,
                                     const std::vector<float>& fibers, const BoundingBoxType* bbox)
{
    // The null map drops an earlier fibre map, so saveFiberMapping refuses this record until a map
    // is set again.
    loadCalibFromData(injImg, nullptr, fibers, bbox);
    _gainCoefs = gainCoefs;
}

void CalibGeoType::loadCalibFromFiles(const QString& rawfile, const QString& mappingfile)
{
    // Images and centres are read into locals and assigned together at the end. A read that throws
    // therefore leaves the record as it was, never with the image of one calibration and the
    // centres of another.
    RawImage2DType::Pointer raw;
    readInto2dImage<RawPixelType>(rawfile, raw);
    LabelImage2DType::Pointer labels;
    readInto2dImage<LabelPixelType>(mappingfile, labels);
    std::vector<float> centres;
    {
        ImageReader reader(mappingfile);
        reader.getRasterFiberContinuousIndexes(centres, ImageReader::ImageSizeFiberFiltering);
    }
    MeshType::Pointer mesh = MeshType::New();
    fillMesh(mesh, centres);
    _fiber = raw;
    _label = labels;
    _meshRaw = mesh;
}

void CalibGeoType::saveCalibration(const QString& rawFile, const QString& fiberMappingFile,
                                   const std::vector<FileWriter>& others) const
{
    SafeSaveGroup group;
    QString error;
    const auto temporary = [&](const QString& target) {
        const QString path = group.temporaryFor(target, &error);
        if (path.isEmpty())
            fail("CALIBSAVEWRITE", QStringLiteral("Cannot save calibration file %1: %2").arg(target, error));
        return path;
    };
    // An exception from one of these writers leaves the method before commit, so none of the old
    // files has been replaced by then.
    saveRawImage(temporary(rawFile));
    for (const FileWriter& other : others)
        other.second(temporary(other.first));
    saveFiberMapping(temporary(fiberMappingFile));
    if (!group.commit(&error))
        fail("CALIBSAVEWRITE", QStringLiteral("Cannot save calibration file %1: %2").arg(fiberMappingFile, error));
}

void CalibGeoType::saveRawImage(const QString& file) const
{
    if (!_fiber || !_meshRaw)
        fail("CALIBSAVEMISSING",
             QStringLiteral("Cannot save calibration file %1: no fibre image or no fibre centres.").arg(file));
    const RawPixelType* data = _fiber->GetBufferPointer();
    const std::size_t n = _fiber->GetLargestPossibleRegion().GetNumberOfPixels();
    // An empty image keeps the range 0 to 0, since the search would return the end pointer, which
    // must not be read.
    int lo = 0, hi = 0;
    if (n > 0) {
        const auto mm = std::minmax_element(data, data + n);
        lo = *mm.first;
        hi = *mm.second;
    }
    std::vector<float> centres;
    getRawRasterFiberContinuousIndexesTab(centres);
    writeImageFile<RawPixelType>(file, _fiber, _fiber->GetSpacing(), QV_SHORT, centres, lo, hi, _bbox, QString());
}

void CalibGeoType::saveFiberMapping(const QString& file) const
{
    // The raw image is needed here too, although its pixels are not written: the map file takes
    // its spacing from it.
    if (!_fiber || !_meshRaw || !_label)
        fail("CALIBSAVEMISSING",
             QStringLiteral("Cannot save fibre map %1: no fibre image, fibre map or fibre centres.").arg(file));
    const unsigned int nFibers = getNumberOfFibers();
    const LabelPixelType* labels = _label->GetBufferPointer();
    const std::size_t n = _label->GetLargestPossibleRegion().GetNumberOfPixels();
    const LabelPixelType maxLabel = n > 0 ? *std::max_element(labels, labels + n) : 0;
    // Both numbers are tested because labels and centres are set independently: a map may hold
    // label 70000 with few centres. Narrowed to 16 bits, label 65536 would become 0 and turn that
    // fibre into background.
    if (nFibers > 65535u || maxLabel > 65535u)
        fail("CALIBSAVELABELS", QStringLiteral("Cannot save fibre map %1: %2 fibres (largest label %3) do not fit "
                                               "16-bit labels (at most 65535).")
                                    .arg(file)
                                    .arg(nFibers)
                                    .arg(maxLabel));
    itk::Image<unsigned short, 2u>::Pointer cast = itk::Image<unsigned short, 2u>::New();
    cast->SetRegions(_label->GetLargestPossibleRegion());
    cast->Allocate();
    std::copy(labels, labels + n, cast->GetBufferPointer());
    QString kept;
    // The kept fibres {3, 7} become the text "3 7 ". With none kept the text stays empty and the
    // writer leaves the attribute out.
    for (std::uint32_t v : _fiberRemapping)
        kept += QString::number(v) + QLatin1Char(' ');
    std::vector<float> centres;
    getRawRasterFiberContinuousIndexesTab(centres);
    writeImageFile<unsigned short>(file, cast, _fiber->GetSpacing(), QV_USHORT, centres, 0, int(nFibers), _bbox, kept);
}

} // namespace qv
