#ifndef QV_RECONSTRUCTIONSERVICE_IMPL_H
#define QV_RECONSTRUCTIONSERVICE_IMPL_H

#include <libmoviestore/reconstructionservice.h>

#include <memory>

namespace qv {

class IPSWorker;

// The reconstruction service of every movie reader: hands the fibre centres (display
// pixels), display size, spacing (field of view / size) and bundle box to an
// interpolation worker's set-up without calibration, then per frame copies the values
// into slots 1..N of the worker's vector (slot 0 stays 0) and lets the worker write the
// caller's buffer. reconstruct refuses a call before a successful init ("RS_NOINIT"), a
// frame of another fibre count and a buffer of another size ("RS_BADSIZE").
class ReconstructionService : public IReconstructionService
{
public:
    // Takes ownership of ipsworker; null makes a Delaunay worker.
    explicit ReconstructionService(IPSWorker* ipsworker = nullptr);
    ~ReconstructionService() override;

    void init(const boost::iterator_range<float*>& fibers, unsigned long width, unsigned long height, float fovx,
              float fovy, float bbox_min_x, float bbox_max_x, float bbox_min_y, float bbox_max_y) override;
    void reconstruct(const boost::iterator_range<const short*>& vecData,
                     const boost::iterator_range<short*>& reconsData) override;
    // A new service with a fresh Delaunay worker, not set up.
    IReconstructionService* clone() const override;

private:
    struct Imp;
    std::unique_ptr<Imp> _pimp;
};

} // namespace qv

#endif
