/*
 * Makes ZRV movies available to ITK's image readers and writers through an object factory that
 * creates qv::ZRVImageIO objects. Programs register it with RegisterOneFactory(), which relies on
 * the duplicate check in registerFactoryOnce(), while itkLoad() hands a new factory to a loader.
 */
#include <libimagecore/zrvimageiofactory.h>

#include <libimagecore/zrvimageio.h>

#include <itkVersion.h>

#include <cstring>
#include <mutex>

namespace qv {

namespace {

std::mutex s_registrationMutex;

itk::ObjectFactoryBase::Pointer makeZrvFactory() { return ZRVImageIOFactory::New().GetPointer(); }

} // namespace

bool registerFactoryOnce(const char* className, itk::ObjectFactoryBase::Pointer (*make)())
{
    // Search and registration share one lock; otherwise two threads could both find no factory and
    // both register one.
    const std::lock_guard<std::mutex> lock(s_registrationMutex);
    for (itk::ObjectFactoryBase* factory : itk::ObjectFactoryBase::GetRegisteredFactories()) {
        if (std::strcmp(factory->GetNameOfClass(), className) == 0)
            return false;
    }
    itk::ObjectFactoryBase::RegisterFactory(make());
    return true;
}

ZRVImageIOFactory::ZRVImageIOFactory()
{
    RegisterOverride("itkImageIOBase", "ZRVImageIO", "ZRV Image IO", true,
                     itk::CreateObjectFunction<ZRVImageIO>::New());
}

ZRVImageIOFactory::~ZRVImageIOFactory() = default;

const char* ZRVImageIOFactory::GetITKSourceVersion() const { return ITK_SOURCE_VERSION; }

const char* ZRVImageIOFactory::GetDescription() const
{
    return "ZRV ImageIO Factory, allows the loading of ZRV images into insight";
}

void ZRVImageIOFactory::RegisterOneFactory() { registerFactoryOnce("ZRVImageIOFactory", &makeZrvFactory); }

} // namespace qv

itk::ObjectFactoryBase* itkLoad()
{
    qv::ZRVImageIOFactory::Pointer factory = qv::ZRVImageIOFactory::New();
    // New() leaves one reference and this adds a second; the local pointer drops one on return, so
    // one remains for the caller.
    factory->Register();
    return factory.GetPointer();
}
