/*
 * Keeps one interpolation worker for the selected mode and forwards display work and geometry
 * queries to it. Selecting a mode installs the worker, stores the calibration and runs the
 * worker's set-up, which reads the stream's public fields and writes the display size back through
 * setDispDataSize. The public fields and the proximal field of view therefore have to be filled in
 * before the mode is selected. Frame processing checks that a worker exists; the distal geometry
 * getters expect one.
 */
#include <libprobefit/imageprocstream.h>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>
#include <libprobefit/ipsworkerdelaunay.h>
#include <libprobefit/ipsworkergaussianshepard.h>
#include <libprobefit/ipsworkermoslp.h>

namespace qv {

namespace {

Logger* imageProcStreamLogger()
{
    static Logger* const log = Logger::logger("calibration.ips");
    return log;
}

[[noreturn]] void imageProcStreamFail(const char* code, const char* message)
{
    QV_THROW(ProcessingException, imageProcStreamLogger(), IMPROCESS, QString::fromLatin1(code), QString::fromLatin1(message),
             QString());
}

template <class Worker>
void install(std::unique_ptr<IPSWorker>& current, ImageProcStream* stream)
{
    // On an empty pointer the cast gives null, so the first selection falls through to creation.
    if (dynamic_cast<Worker*>(current.get()))
        return;
    std::unique_ptr<IPSWorker> fresh(new Worker(stream));
    current.swap(fresh); // the previous worker goes only once the new one is in place
}

} // namespace

ImageProcStream::ImageProcStream()
    : _bboxIsValid(false), _bangle(0), _borient(0), _magnification(1.0f), _ips_mode(IPS_UNK), _pfx(0), _pfy(0)
{
    // itk::Size does not clear itself; the size reads 0 x 0 until a set-up reports one.
    _dispSize.Fill(0);
}

ImageProcStream::~ImageProcStream() = default;

void ImageProcStream::selectImageProcStreamMode(ImageProcStream_Mode mode, CalibGeoType* calib)
{
    _ips_mode = mode;
    switch (mode) {
    case IPS_MOSLP: install<IPSWorkerMOSLP>(_ipsWorker, this); break;
    case IPS_GAUSSSHEP: install<IPSWorkerGaussianShepard>(_ipsWorker, this); break;
    case IPS_DELAUNAY: install<IPSWorkerDelaunay>(_ipsWorker, this); break;
    default: imageProcStreamFail("UNKIPSMODE", "ImageProcStream: unknown processing mode");
    }
    // The calibration has to be stored first: initialization() reads it back through the stream.
    _calib = calib;
    _ipsWorker->initialization();
}

void ImageProcStream::processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData)
{
    if (!_ipsWorker)
        imageProcStreamFail("IPSNOINIT", "ImageProcStream: processing not initialized");
    _ipsWorker->processVecToDisp(vecData, dispData);
}

void ImageProcStream::setDispDataSize(int width, int height)
{
    _dispSize[0] = static_cast<itk::SizeValueType>(width);
    _dispSize[1] = static_cast<itk::SizeValueType>(height);
}

void ImageProcStream::getDispDataSize(int& width, int& height) const
{
    width = static_cast<int>(_dispSize[0]);
    height = static_cast<int>(_dispSize[1]);
}

void ImageProcStream::getDistalFov(float& dfx, float& dfy) const
{
    const IPSWorker::SpacingType s = _ipsWorker->getDistalSpacing();
    // Pixels times pixel spacing: 200 pixels at a spacing of 1.5 give 300.
    dfx = static_cast<float>((long double)_dispSize[0] * s[0]);
    dfy = static_cast<float>((long double)_dispSize[1] * s[1]);
}

void ImageProcStream::getDispRasterFiberContinuousIndexesMesh(std::vector<float>& vec) const
{
    const FiberMeshType* mesh = _ipsWorker->getDispRasterFiberContinuousIndexesMesh();
    if (!mesh || !mesh->GetPoints() || mesh->GetNumberOfPoints() < 2)
        return;
    vec.resize(2 * mesh->GetNumberOfPoints());
    std::size_t k = 0;
    // k counts points in container order and ignores their identifiers, so the pairs are packed
    // without gaps.
    for (auto it = mesh->GetPoints()->Begin(); it != mesh->GetPoints()->End(); ++it, ++k) {
        vec[2 * k] = static_cast<float>(it.Value()[0]);
        vec[2 * k + 1] = static_cast<float>(it.Value()[1]);
    }
}

} // namespace qv
