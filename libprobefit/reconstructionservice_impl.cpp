/*
 * Turns per-fibre values into a display image by way of an interpolation worker. init converts the
 * flat coordinate list, the fields of view and the box into ITK objects, sets the worker up and
 * sizes the value vector and the image. reconstruct reuses these for each frame, so it depends on
 * an init that ran to its end. The pixels go straight into the caller's buffer, which the held
 * image only borrows.
 */
#include <libprobefit/reconstructionservice_impl.h>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>
#include <libprobefit/ipsworkerdelaunay.h>

#include <vector>

namespace qv {

namespace {

Logger* reconstructionServiceImplLogger()
{
    // Looked up once, on the first call; later calls return the same pointer.
    static Logger* const log = Logger::logger("calibration.reconstructionservice");
    return log;
}

} // namespace

struct ReconstructionService::Imp
{
    std::unique_ptr<IPSWorker> _worker;
    std::vector<float> _vecData; // slot 0 belongs to no fibre and stays 0
    // Carries only a size after init, with no pixels allocated; reconstruct lends it the caller's
    // buffer.
    DispImage2DType::Pointer _img;
    bool _ready = false;
};

ReconstructionService::ReconstructionService(IPSWorker* ipsworker) : _pimp(new Imp)
{
    _pimp->_worker.reset(ipsworker ? ipsworker : new IPSWorkerDelaunay(nullptr));
}

// Defined here because unique_ptr needs the complete types of Imp and IPSWorker to delete them.
ReconstructionService::~ReconstructionService() = default;

void ReconstructionService::init(const boost::iterator_range<float*>& fibers, unsigned long width, unsigned long height,
                                 float fovx, float fovy, float bbox_min_x, float bbox_max_x, float bbox_min_y,
                                 float bbox_max_y)
{
    Imp& d = *_pimp;
    // Cleared first and set again only in the last line, so an init that throws halfway leaves the
    // service refusing frames instead of running on a partly changed set-up.
    d._ready = false;
    // The range holds x, y pairs, so 6 floats give 3 fibres.
    const std::size_t n = fibers.size() / 2;
    FiberMeshType::Pointer mesh = FiberMeshType::New();
    FiberMeshType::PointsContainer::Pointer points = FiberMeshType::PointsContainer::New();
    points->Reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        FiberMeshType::PointType p;
        p[0] = fibers[2 * k];
        p[1] = fibers[2 * k + 1];
        points->SetElement(k, p);
    }
    mesh->SetPoints(points);

    BundleBoxType::Pointer box = BundleBoxType::New();
    BundleBoxType::PointType lo, hi;
    lo[0] = bbox_min_x;
    lo[1] = bbox_min_y;
    hi[0] = bbox_max_x;
    hi[1] = bbox_max_y;
    box->SetMinimum(lo);
    box->SetMaximum(hi);

    IPSWorker::SpacingType spacing;
    // Divides in long double and rounds once to double; a field of view of 600 over 400 pixels
    // gives 1.5 per pixel.
    spacing[0] = static_cast<double>((long double)fovx / width);
    spacing[1] = static_cast<double>((long double)fovy / height);
    itk::Size<2u> size;
    size[0] = width;
    size[1] = height;
    d._worker->fakeinitfromrecons(mesh, size, spacing, box);

    // One slot more than there are fibres. The zero fill reaches only newly added slots, which is
    // enough because reconstruct overwrites slots 1 to n on every frame.
    d._vecData.resize(n + 1, 0.f);
    DispImage2DType::Pointer img = DispImage2DType::New();
    DispImage2DType::RegionType region;
    region.SetSize(size);
    img->SetRegions(region);
    d._img = img;
    d._ready = true;
}

void ReconstructionService::reconstruct(const boost::iterator_range<const short*>& vecData,
                                        const boost::iterator_range<short*>& reconsData)
{
    Imp& d = *_pimp;
    if (!d._ready)
        QV_THROW(ProcessingException, reconstructionServiceImplLogger(), IMPROCESS, QStringLiteral("RS_NOINIT"),
                 QStringLiteral("Reconstruction service used before a successful init"), QString());
    const itk::Size<2u> size = d._img->GetLargestPossibleRegion().GetSize();
    const std::size_t pixels = std::size_t(size[0]) * size[1];
    // The added 1 accounts for slot 0: after an init with 3 fibres the vector has 4 slots, so a
    // frame must bring exactly 3 values. Both sizes are checked before anything is written.
    if (std::size_t(vecData.size()) + 1 != d._vecData.size() || std::size_t(reconsData.size()) != pixels)
        QV_THROW(ProcessingException, reconstructionServiceImplLogger(), IMPROCESS, QStringLiteral("RS_BADSIZE"),
                 QStringLiteral("Reconstruction service: %1 fibre values and %2 display pixels given, %3 and %4 x %5 "
                                "expected")
                     .arg(vecData.size())
                     .arg(reconsData.size())
                     .arg(d._vecData.size() - 1)
                     .arg(size[0])
                     .arg(size[1]),
                 QString());
    float* vecSlots = d._vecData.data() + 1;
    const short* in = vecData.begin();
    for (std::size_t i = 0, n = vecData.size(); i < n; ++i)
        vecSlots[i] = in[i];
    // The false keeps ownership with the caller, so the container does not free this memory. The
    // image holds the pointer until the next frame replaces it.
    d._img->GetPixelContainer()->SetImportPointer(reconsData.begin(), pixels, false);
    // The swap touches only the pixel container; this marks the image itself as changed.
    d._img->Modified();
    d._worker->processVecToDisp(d._vecData, d._img);
}

IReconstructionService* ReconstructionService::clone() const { return new ReconstructionService(nullptr); }

} // namespace qv
