/*
 * Lets the tests call the inner steps of the registration and read or set its state directly. The
 * derived class adds no data or behaviour of its own: its using-declarations republish inherited
 * names as public, so a test works on the same members that the registration itself uses.
 */
#ifndef QV_ESMPROBE_H
#define QV_ESMPROBE_H

// Opens the protected members of the single-level registration to the tests.

#include <libimagecore/ESM2DTranslationRegistration.h>

namespace qv {
namespace test {

// Taking the address of a kernel through this class yields a pointer to a member of the base
// class, so it can be compared with _computeMatricesImplPtr directly. Each name listed has to be
// accessible to a derived class; a private one would not compile.
template <class TInputPixel, class TMaskPixel>
class EsmProbe : public ESM2DTranslationRegistration<TInputPixel, TMaskPixel, double>
{
public:
    typedef ESM2DTranslationRegistration<TInputPixel, TMaskPixel, double> Base;
    using Base::_ArmijoWeight;
    using Base::_bestContIndex;
    using Base::_bestPSim;
    using Base::_boundedRegistration;
    using Base::_boundedRegistrationDogLeg;
    using Base::_computeGradient;
    using Base::_computeMatricesFixMaskOnly;
    using Base::_computeMatricesImplPtr;
    using Base::_computeMatricesMovMaskOnly;
    using Base::_computeMatricesNoMask;
    using Base::_computeMatricesSubsetMovMask;
    using Base::_computeMatricesSubsetNoMask;
    using Base::_computeMatricesTwoMasks;
    using Base::_computeNCC2MatricesFixMaskOnly;
    using Base::_computeNCC2MatricesMovMaskOnly;
    using Base::_computeNCC2MatricesNoMask;
    using Base::_computeNCC2MatricesSubsetMovMask;
    using Base::_computeNCC2MatricesSubsetNoMask;
    using Base::_computeNCC2MatricesTwoMasks;
    using Base::_evalCount;
    using Base::_fixedImGradient;
    using Base::_fixedImOffsetsSubset;
    using Base::_g_tol;
    using Base::_init;
    using Base::_iterCount;
    using Base::_JTJ;
    using Base::_minNumberPixCounted;
    using Base::_minUpdateStepLength;
    using Base::_minusJTPhi;
    using Base::_movingImGradient;
    using Base::_unboundedRegistration;
    using Base::_unboundedRegistrationDogLeg;
    using Base::_vectDF;
    using Base::_vectDM;
    using Base::_vectF;
    using Base::_vectM;
    using Base::_vectSelection;
    using Base::_verbosity;
    using Base::_x_tol;
};

} // namespace test
} // namespace qv

#endif
