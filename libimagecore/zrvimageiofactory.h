#ifndef QV_ZRVIMAGEIOFACTORY_H
#define QV_ZRVIMAGEIOFACTORY_H

#include <itkObjectFactoryBase.h>

namespace qv {

// ITK object factory that offers qv::ZRVImageIO to ITK's image file readers and writers.
class ZRVImageIOFactory : public itk::ObjectFactoryBase
{
public:
    typedef ZRVImageIOFactory Self;
    typedef itk::ObjectFactoryBase Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;

    itkFactorylessNewMacro(Self);
    itkTypeMacro(ZRVImageIOFactory, ObjectFactoryBase);

    const char* GetITKSourceVersion() const override;
    const char* GetDescription() const override;

    // Registers a factory with ITK's process-wide list unless one is there already; ITK
    // holds it from then on. Thread-safe.
    static void RegisterOneFactory();

protected:
    ZRVImageIOFactory();
    ~ZRVImageIOFactory() override;

private:
    ZRVImageIOFactory(const Self&) = delete;
    void operator=(const Self&) = delete;
};

// Registers the factory that make() builds unless ITK already lists a factory whose
// GetNameOfClass() is className; true when it registered one. Thread-safe.
bool registerFactoryOnce(const char* className, itk::ObjectFactoryBase::Pointer (*make)());

} // namespace qv

// Entry point of factories loaded from a shared library: a new factory whose one
// reference passes to the caller.
extern "C" itk::ObjectFactoryBase* itkLoad();

#endif
