#ifndef QV_LIBBASICS_PROCESSINGEXCEPTION_H
#define QV_LIBBASICS_PROCESSINGEXCEPTION_H

#include <libbasics/baseexception.h>

namespace qv {

// Recoverable failure of an image-processing algorithm (bad size or argument, unavailable
// mode, FFT failure). Header-only, below every library that throws it.
class ProcessingException : public RecoverableException
{
public:
    ProcessingException(const QString& m, LogOrigin origin, const QString& code, const QString& techDetailsMsg,
                        const LocationInfo& locInfo)
        : RecoverableException(m, origin, code, techDetailsMsg, locInfo)
    {}
    ~ProcessingException() noexcept override {}
};

} // namespace qv

#endif
