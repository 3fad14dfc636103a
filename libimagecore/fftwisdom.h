#ifndef QV_FFTWISDOM_H
#define QV_FFTWISDOM_H

#include <libbasics/singleton.h>

#include <string>

namespace qv {

// Process-wide store of FFT planning knowledge. The transforms plan without stored
// knowledge, so loading is accepted and does nothing.
class FFTWisdom : public SimpleSingleton<FFTWisdom>
{
public:
    ~FFTWisdom() override;

    // The file is neither opened nor read; any path, missing or not, is accepted.
    void load(const char* filename);

private:
    friend class SimpleSingleton<FFTWisdom>;
    FFTWisdom();

    std::string _basepath;
};

} // namespace qv

#endif
