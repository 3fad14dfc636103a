#ifndef QV_ZRVIMAGEIO_H
#define QV_ZRVIMAGEIO_H

#include <itkImageIOBase.h>

namespace qv {

// ITK image IO for movie files (names containing ".zrv"). A movie of one frame is a 2-D
// image (3-D for frames of data dimension 3); several frames add a last axis over the
// frames. Written movies get one frame per slice of axis 2. Every call opens its own
// movie reader or writer and releases it before returning. Movie library failures are
// logged and reported as itk::ExceptionObject carrying their message.
class ZRVImageIO : public itk::ImageIOBase
{
public:
    typedef ZRVImageIO Self;
    typedef itk::ImageIOBase Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(ZRVImageIO, ImageIOBase);

    bool CanReadFile(const char* file) override;
    void ReadImageInformation() override;
    // Copies every frame, in file order; never more than the IO region or a frame holds.
    void Read(void* buffer) override;
    // True for a non-empty name containing ".zrv" (case-sensitive, anywhere in the name).
    bool CanWriteFile(const char* name) override;
    void WriteImageInformation() override;
    // Writes a new movie of one-component pixels; a failed write leaves no file behind.
    void Write(const void* buffer) override;
    // ULONG and LONG have the platform's size (8 bytes), as everywhere else in ITK.
    unsigned int GetComponentSize() const override;

    // Does nothing.
    virtual void ReadVolume(void* buffer);

protected:
    ZRVImageIO();
    ~ZRVImageIO() override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    ZRVImageIO(const Self&) = delete;
    void operator=(const Self&) = delete;
};

} // namespace qv

#endif
