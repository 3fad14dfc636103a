#ifndef QV_TEMPORALMEANFUNC_H
#define QV_TEMPORALMEANFUNC_H

namespace qv {

// Writes into pimage2D the mean over axis 2 of the stack pimage3D: output (x, y) is the
// mean of stack (x, y, z) over every z, divided by the true slice count. The output takes
// the stack's index, size, spacing and origin on axes 0 and 1 (its direction is kept);
// an empty stack gives zeros. Floating outputs are rounded to nearest, integer ones
// truncated. The stack must be buffered over its largest possible region
// (itk::ExceptionObject otherwise).
// Instances: 3-D into 2-D images of float, unsigned short and unsigned int.
template <class TInputImage3D, class TOutputImage2D>
void functionComputeTemporalMean(const TInputImage3D* pimage3D, TOutputImage2D* pimage2D);

} // namespace qv

#endif
