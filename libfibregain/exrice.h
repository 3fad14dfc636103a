#ifndef QV_LIBFIBREGAIN_EXRICE_H
#define QV_LIBFIBREGAIN_EXRICE_H

#include <libbasics/baseexception.h>

namespace qv {

// Failure of the online fibre-gain estimator. Its own failures carry the origin IMPROCESS
// and an empty code word. Thrown with boost::throw_exception where it must cross from the
// estimation thread to the caller, so boost::current_exception can copy it.
class ExRice : public BaseException
{
public:
    ExRice(const QString& message, LogOrigin origin, const QString& code, const QString& details,
           const LocationInfo& location);
    ExRice(const ExRice&) = default;
    ExRice& operator=(const ExRice&) = default;
    ~ExRice() noexcept override;
};

} // namespace qv

#endif
