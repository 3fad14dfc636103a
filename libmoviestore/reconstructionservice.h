#ifndef QV_RECONSTRUCTIONSERVICE_H
#define QV_RECONSTRUCTIONSERVICE_H

#include <boost/range/iterator_range.hpp>

namespace qv {

// Turns a per-fibre frame (one signed 16-bit value per fibre) into a display image.
// A service is used by one reader, on one thread at a time.
class IReconstructionService
{
public:
    virtual ~IReconstructionService();

    // fibers: x, y pairs in raster pixel coordinates, one pair per fibre; the range is a
    // temporary of the call, so the service copies what it keeps. May be called again
    // for another movie.
    virtual void init(const boost::iterator_range<float*>& fibers, unsigned long width, unsigned long height,
                      float fovx, float fovy, float bbox_min_x, float bbox_max_x, float bbox_min_y,
                      float bbox_max_y) = 0;
    // vecData: one value per fibre, in the order given to init; reconsData: width x height
    // values, row after row, every one of which is written.
    virtual void reconstruct(const boost::iterator_range<const short*>& vecData,
                             const boost::iterator_range<short*>& reconsData) = 0;
    // A new, independent service of the same kind, not initialised; owned by the caller.
    virtual IReconstructionService* clone() const = 0;
};

} // namespace qv

#endif
