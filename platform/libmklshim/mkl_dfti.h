#ifndef QV_MKL_DFTI_H
#define QV_MKL_DFTI_H

// The DFTI calls the suite uses, on FFTW3. Real-domain transforms of rank 1 to 3, single
// or double precision, conjugate-even output in complex-complex storage.
//
// Contract (where FFTW alone would differ):
// - a committed descriptor is not tied to buffers: any buffers of the described layout may be
//   passed to each compute call;
// - committing never reads or writes caller memory;
// - a backward (complex-to-real) transform out of place leaves its input unchanged;
// - descriptors may be created, committed and freed on several threads at once; one descriptor
//   is computed by one thread at a time;
// - each compute runs with the FFT-domain thread count in force at that moment
//   (MKL_Domain_Set_Num_Threads, MKL_Set_Num_Threads).
//
// Strides are counted in elements of the side they describe (real values or complex values);
// entry 0 is the offset of the first element, entries 1 to rank the row-major strides.
// INPUT and OUTPUT strides name the input and output of the compute call.

#ifdef __cplusplus
extern "C" {
#endif

typedef long MKL_LONG;

struct DFTI_DESCRIPTOR;
typedef struct DFTI_DESCRIPTOR* DFTI_DESCRIPTOR_HANDLE;

enum DFTI_CONFIG_PARAM
{
    DFTI_CONJUGATE_EVEN_STORAGE = 10,
    DFTI_PLACEMENT = 11,
    DFTI_INPUT_STRIDES = 12,
    DFTI_OUTPUT_STRIDES = 13
};

enum DFTI_CONFIG_VALUE
{
    DFTI_REAL = 33,
    DFTI_SINGLE = 35,
    DFTI_DOUBLE = 36,
    DFTI_COMPLEX_COMPLEX = 39,
    DFTI_INPLACE = 43, // default placement
    DFTI_NOT_INPLACE = 44
};

enum DFTI_ERROR_CODE
{
    DFTI_NO_ERROR = 0,
    DFTI_MEMORY_ERROR = 1,
    DFTI_INVALID_CONFIGURATION = 2,
    DFTI_INCONSISTENT_CONFIGURATION = 3,
    DFTI_BAD_DESCRIPTOR = 5,
    DFTI_UNIMPLEMENTED = 6
};

// Trailing argument: the length as an MKL_LONG for rank 1, a pointer to `dimension`
// row-major MKL_LONG lengths otherwise. On failure *handle is null.
MKL_LONG DftiCreateDescriptor(DFTI_DESCRIPTOR_HANDLE* handle, enum DFTI_CONFIG_VALUE precision,
                              enum DFTI_CONFIG_VALUE domain, MKL_LONG dimension, ...);

// Trailing argument: a DFTI_CONFIG_VALUE for storage and placement, a pointer to rank + 1
// MKL_LONG for strides (copied). Any setting makes the descriptor uncommitted.
MKL_LONG DftiSetValue(DFTI_DESCRIPTOR_HANDLE handle, enum DFTI_CONFIG_PARAM param, ...);

MKL_LONG DftiCommitDescriptor(DFTI_DESCRIPTOR_HANDLE handle);

// In place: one buffer. Not in place: input buffer, then output buffer.
MKL_LONG DftiComputeForward(DFTI_DESCRIPTOR_HANDLE handle, void* in, ...);
MKL_LONG DftiComputeBackward(DFTI_DESCRIPTOR_HANDLE handle, void* in, ...);

// Frees the descriptor and sets *handle to null; a null descriptor is accepted.
MKL_LONG DftiFreeDescriptor(DFTI_DESCRIPTOR_HANDLE* handle);

// Static text; never freed by the caller.
char* DftiErrorMessage(MKL_LONG status);

#ifdef __cplusplus
}
#endif

#endif
