#ifndef LIBTILEMERGE_ZRVSHADOWREMOVER_H
#define LIBTILEMERGE_ZRVSHADOWREMOVER_H

#include <libimagecore/itkimagereader.h>

#include <QString>

#include <cstdint>
#include <vector>

namespace qv {

class ProgressReporter;

// Fixed per-fibre shading of a movie stored with TPixelType pixels (short: QV_SHORT,
// unsigned short: QV_USHORT): per-fibre temporal medians and robust minima over a frame range,
// the reference level (median of the medians), one correction per fibre (median - level, or
// median / level in multiplicative mode) and the advice whether removal is worth while.
// Failures are logged on "mosaicing.shadowremover" (origin IMPROCESS, code "SHADOWREM") and
// thrown. One thread at a time.
template <class TPixelType>
class ShadowRemover
{
public:
    // Opens the movie; refuses another pixel type or a movie without fibres.
    explicit ShadowRemover(const QString& inputfile);
    ~ShadowRemover();
    ShadowRemover(const ShadowRemover&) = delete;
    ShadowRemover& operator=(const ShadowRemover&) = delete;

    void CloseFiles();

    // Range setters correct a bad request (printing why) and keep both indexes in the movie.
    void SetFirstFrameIdx(unsigned int num);
    void SetLastFrameIdx(unsigned int num);
    void SetSkippedFrames(unsigned int num);
    unsigned int GetFirstFrameIdx() const { return m_FirstFrameIdx; }
    unsigned int GetLastFrameIdx() const { return m_LastFrameIdx; }
    unsigned int GetSkippedFrames() const { return m_SkippedFrames; }

    void SetSkipThresh(const float& thresh) { m_SkipThresh = thresh; }
    float GetSkipThresh() const { return m_SkipThresh; }
    void MultiplicativeModeOn() { m_MultiplicativeMode = true; }
    void MultiplicativeModeOff() { m_MultiplicativeMode = false; }
    bool GetMultiplicativeMode() const { return m_MultiplicativeMode; }

    // The statistics pass; reporter (may be null) gets 1.0 with computemin, 0.9 without. A
    // frame the reader cannot deliver fails the pass; a failed or cancelled pass leaves no
    // corrections, so nothing can be written from it.
    void ComputeTemporalMedianAndRobustMin(bool computemin, ProgressReporter* reporter);
    // Full pass; returns the skip estimate. Refused in multiplicative mode.
    double ComputeTemporalMedianAndRobustMin(ProgressReporter* reporter);
    void ComputeTemporalMedianOnly(ProgressReporter* reporter);
    // True when removal is advised; needs a full pass, refused in multiplicative mode.
    bool GetShadowRemoverHint() const;

    // Writes the corrected frames of the range as a signed 16-bit movie with the input's times,
    // laser powers, fibre centres and attributes, a palette cropped at black + the acquisition
    // settings' processed crop range, and "shadowrem_skipest". Needs a statistics pass. The
    // movie is written to a temporary next to outputfile and renamed over it only once closed:
    // on any failure or cancellation outputfile is left as it was. Refuses the input itself.
    void WriteShadowRemovedMovie(const QString& outputfile, ProgressReporter* reporter);

protected:
    void _updateNumFrames();

    ItkImageReader<float, double> m_ird;
    std::uint32_t m_NumFibers;
    std::vector<std::uint32_t> m_FibOffsets;
    std::uint32_t m_FirstFrameIdx;
    std::uint32_t m_LastFrameIdx;
    std::uint32_t m_SkippedFrames;
    std::uint32_t m_NumFrames;
    std::uint32_t m_NumZonesForMedians;
    std::vector<float> m_TemporalMedians;
    float m_Lambda;
    float m_SkipEst;
    float m_SkipThresh;
    bool m_MultiplicativeMode;
};

extern template class ShadowRemover<short>;
extern template class ShadowRemover<unsigned short>;

} // namespace qv

#endif
