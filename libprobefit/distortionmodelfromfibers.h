#ifndef QV_LIBPROBEFIT_DISTORTIONMODELFROMFIBERS_H
#define QV_LIBPROBEFIT_DISTORTIONMODELFROMFIBERS_H

namespace qv {

// Fits the scan angles (t0, t1) to a distortion movie: the fibres being spread evenly in
// true space, the cumulative distribution of their raw x positions follows the direct
// distortion curve. The whole fit runs in the constructor; a movie without usable fibres
// ("NOFIBERS") or a fit that does not converge ("BADDISTOFIT") raises
// qv::ProcessingException, and the reader's exceptions pass through. The pair is not
// validated here.
class DistortionModelFromFibers
{
public:
    // filename: path of the movie in the local 8-bit encoding.
    explicit DistortionModelFromFibers(const char* filename);

    void getParameters(double& t0, double& t1) const;

private:
    double _t0;
    double _t1;
};

} // namespace qv

#endif
