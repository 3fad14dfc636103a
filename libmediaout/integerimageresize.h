#ifndef QV_INTEGERIMAGERESIZE_H
#define QV_INTEGERIMAGERESIZE_H

namespace qv {

// Bilinear resize of an owidth x oheight image into width x height, in fixed point: positions in
// 16.16, weights of FracBits bits, the sum in TAcc and shifted right by 2 * FracBits (or
// FracBits on rows that fall exactly on a source row). The first target row and column sample
// source 0, the last ones the last source row and column (or just short of it). A target side of
// 1 samples source 0. Rows are tightly packed. Nothing is written when the target is empty;
// an empty source gives a target of zeros.
// Instances: (short, short, int, 8) and (unsigned short, unsigned short, unsigned int, 8).
template <class TIn, class TOut, class TAcc, int FracBits = 8>
void resizeIntegerImageFastBilinear(const TIn* src_ptr, unsigned int owidth, unsigned int oheight, TOut* dest_ptr,
                                    unsigned int width, unsigned int height);

extern template void resizeIntegerImageFastBilinear<short, short, int, 8>(const short*, unsigned int, unsigned int,
                                                                          short*, unsigned int, unsigned int);
extern template void resizeIntegerImageFastBilinear<unsigned short, unsigned short, unsigned int, 8>(
    const unsigned short*, unsigned int, unsigned int, unsigned short*, unsigned int, unsigned int);

} // namespace qv

#endif
