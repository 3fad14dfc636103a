#ifndef QV_MOVIESCENEINFO_H
#define QV_MOVIESCENEINFO_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv {

// Global parameters of one used frame: its scan-motion speed and its rigid placement in the
// mosaic (angle in radians, translation in the physical units of the frame grid).
struct MosGlobalParam
{
    double speed_x;
    double speed_y;
    double rot_angle;
    double trans_x;
    double trans_y;

    template <class Archive>
    void serialize(Archive& ar, unsigned int version);
};

// A scene: a frame range of one movie, the sampling step inside it, one MosGlobalParam per
// used frame and a free comment. Saved as a Boost text archive; reads and writes of any
// thread are serialised by one process-wide lock. Failures of the record are logged on
// "mosaicing.mosaicmaker" and thrown as CriticalException "BADMOVSCENE"; stream, archive and
// folder failures are Boost's exceptions. A record is owned by one thread at a time.
class MovieSceneInfo
{
public:
    // Used frames are first + k (skip + 1) up to last (inclusive bound); last must be above
    // first.
    MovieSceneInfo(const std::uint32_t& firstIdx, const std::uint32_t& lastIdx, const std::uint32_t& skippedFrames);

    std::uint32_t GetFirstIdx() const { return _firstIdx; }
    std::uint32_t GetLastIdx() const { return _lastIdx; }
    std::uint32_t GetSkippedFrames() const { return _skippedFrames; }
    std::uint32_t GetNumFrames() const { return _numFrames; }
    std::vector<MosGlobalParam> GetGlobalParameters() const { return _globalParams; }
    const std::string& GetComment() const { return _comment; }
    void SetComment(const std::string& comment) { _comment = comment; }

    // Both need exactly one entry (one pair) per used frame, every value finite ("non-finite
    // global parameter"): the archive could not read NaN or infinity back.
    void SetGlobalParameters(const std::vector<MosGlobalParam>& p);
    // Translations only: speeds and angles 0.
    void SetGlobalTransOnlyParameters(const std::vector<std::pair<double, double>>& p);

    // Refuses a file whose entry count does not match its frame range ("inconsistent sizes");
    // one that does not start with the archive signature fails with Boost's invalid_signature
    // before anything is allocated from it.
    static MovieSceneInfo LoadFromFile(const std::string& path);
    // Needs one entry per used frame. Creates the missing folders; the file is either the old
    // one or the complete new one (written to a temporary file beside it, then renamed).
    void SaveToFile(const std::string& path) const;
    // The same without the entry check; non-finite values are refused by both.
    static void SaveToFile(const std::string& path, const MovieSceneInfo* info);

    // Saving only: LoadFromFile reads with bounded readers of the same format.
    template <class Archive>
    void serialize(Archive& ar, unsigned int version);

private:
    std::uint32_t _firstIdx;
    std::uint32_t _lastIdx;
    std::uint32_t _skippedFrames;
    std::uint32_t _numFrames;
    std::vector<MosGlobalParam> _globalParams;
    std::string _comment;
};

} // namespace qv

#endif
