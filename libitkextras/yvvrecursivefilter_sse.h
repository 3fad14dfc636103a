#ifndef LIBITKEXTRAS_YVVRECURSIVEFILTER_SSE_H
#define LIBITKEXTRAS_YVVRECURSIVEFILTER_SSE_H

// SSE2 forms of the recursive Gaussian line passes (see yvvrecursivefilterhelpers.h for
// the coefficient and matrix layout). Results equal the plain passes up to rounding.
// The passes keep no state, allocate nothing and throw nothing; concurrent calls must not
// share an output image or a work buffer. Images are row-major arrays of doubles.

namespace qv {
namespace YvVRecursiveFilterHelpers {

// Filters every column of a sizeX x sizeY image. buf: at least 5 * sizeX2 doubles
// (sizeX2 = sizeX rounded up to even), on a 16-byte boundary; its contents are garbage
// on return. src and dest may be the same buffer.
void yvv_iir_yline_filter_sse(const double* src, double* dest, unsigned long sizeX, unsigned long sizeY,
                              const double* filtert, const double* triggsMt, double* buf);

// The same on sizeX columns of an image whose rows are stride values apart.
void yvv_iir_yline_filter_sse(const double* srcPtr, double* destPtr, unsigned long stride, unsigned long sizeX,
                              unsigned long sizeY, const double* filtert, const double* triggsMt, double* buf);

// Filters all sizeX columns, blocksize (>= 1) columns at a time; buf needs 5 times
// blocksize rounded up to even doubles.
void yvv_iir_yline_filter_sse_blocked(const double* src, double* dest, unsigned long blocksize, unsigned long sizeX,
                                      unsigned long sizeY, const double* filter, const double* triggsM, double* buf);

// Filters every row, two rows per register. The fast path needs sizeX even and src, dest
// 8-byte aligned with the same address modulo 16; other layouts take a scalar path.
// src and dest are the same buffer or do not overlap.
void yvv_iir_xline_filter_sse(const double* src, double* dest, unsigned long sizeX, unsigned long sizeY,
                              const double* filterx, const double* triggsMx);

// Filters every row of a two-component vector image (2 * sizeX doubles per row,
// component 0 first), each component on its own. Same buffer rules as the row pass.
void yvv_iir_xline_filter_sse_vec2(const double* src, double* dest, unsigned long sizeX, unsigned long sizeY,
                                   const double* filterx, const double* triggsMx);

} // namespace YvVRecursiveFilterHelpers
} // namespace qv

#endif
