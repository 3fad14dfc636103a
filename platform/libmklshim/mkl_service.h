#ifndef QV_MKL_SERVICE_H
#define QV_MKL_SERVICE_H

// Thread counts and version of the FFT layer. Counts are process-wide and may be read and
// set from any thread; the FFT transforms use the FFT-domain count, which follows the
// whole-library count while it is 0 (never set).

#ifdef __cplusplus
extern "C" {
#endif

#define MKL_DOMAIN_FFT 2

// Whole-library count; starts at the number of hardware threads.
int MKL_Get_Max_Threads(void);
// Values below 1 are ignored.
void MKL_Set_Num_Threads(int n);

// The count the domain's next transforms use.
int MKL_Domain_Get_Max_Threads(int domain);
// n = 0 makes the domain follow the whole-library count. Returns 1 when accepted,
// 0 for a negative count or an unknown domain.
int MKL_Domain_Set_Num_Threads(int n, int domain);

// Writes a NUL-terminated version text of at most len - 1 characters.
void MKL_Get_Version_String(char* buffer, int len);

#ifdef __cplusplus
}
#endif

#endif
