#include <libtilemerge/moviesceneinfo.h>

#include <libbasics/baseexception.h>
#include <libbasics/safesave.h>
#include <libjournal/logthrow.h>

#include <QFile>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace qv {

namespace {

Logger* logger()
{
    static Logger* const log = Logger::logger("mosaicing.mosaicmaker");
    return log;
}

[[noreturn]] void badScene(const char* message)
{
    QV_THROW(CriticalException, logger(), IMPROCESS, QStringLiteral("BADMOVSCENE"), QString::fromLatin1(message),
             QString());
}

// The text archive writes "nan" and "inf", which it cannot read back.
bool allFinite(const std::vector<MosGlobalParam>& params)
{
    for (const MosGlobalParam& p : params)
        if (!std::isfinite(p.speed_x) || !std::isfinite(p.speed_y) || !std::isfinite(p.rot_angle) ||
            !std::isfinite(p.trans_x) || !std::isfinite(p.trans_y))
            return false;
    return true;
}

// Boost's reader sizes the signature string from the length the file gives before it compares
// it: a file must start as the writer starts every archive before Boost sees it.
void checkSignature(std::istream& in)
{
    static const char expected[] = "22 serialization::archive ";
    char head[sizeof expected - 1];
    in.read(head, sizeof head);
    const bool ok = in.gcount() == std::streamsize(sizeof head) && std::memcmp(head, expected, sizeof head) == 0;
    in.clear();
    in.seekg(0);
    if (!ok)
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::invalid_signature));
}

// Held while any scene-information archive is read or written.
std::mutex gSceneInfoMutex;

// The file holds more entries than its frame range has frames.
struct TooManyEntries
{};

// Reads the entry list as Boost's vector serialiser writes it (count, item version, the
// entries), growing the list with the data actually read so that a bogus count costs no
// allocation.
struct ParamListReader
{
    std::vector<MosGlobalParam>* list;
    std::uint32_t maxCount;

    template <class Archive>
    void serialize(Archive& ar, unsigned int)
    {
        boost::serialization::collection_size_type count;
        ar >> BOOST_SERIALIZATION_NVP(count);
        if (boost::serialization::library_version_type(3) < ar.get_library_version()) {
            boost::serialization::item_version_type itemVersion(0);
            ar >> BOOST_SERIALIZATION_NVP(itemVersion);
        }
        if (std::size_t(count) > maxCount)
            throw TooManyEntries();
        list->clear();
        for (std::size_t k = 0; k < std::size_t(count); ++k) {
            MosGlobalParam p;
            ar >> boost::serialization::make_nvp("item", p);
            list->push_back(p);
        }
    }
};

// Reads a string as the text archive writes it (length, one space, the bytes), in chunks, so
// that a bogus length fails at the end of the file instead of allocating.
struct CommentReader
{
    std::string* text;
    std::istream* stream;

    template <class Archive>
    void serialize(Archive& ar, unsigned int)
    {
        std::size_t size = 0;
        ar >> BOOST_SERIALIZATION_NVP(size);
        stream->get();
        text->clear();
        char chunk[65536];
        while (text->size() < size) {
            const std::size_t want = std::min(sizeof(chunk), size - text->size());
            stream->read(chunk, std::streamsize(want));
            if (std::size_t(stream->gcount()) != want)
                boost::serialization::throw_exception(
                    boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
            text->append(chunk, want);
        }
    }
};

} // namespace

} // namespace qv

// Same class information as the standard vector; the string has none.
BOOST_CLASS_TRACKING(qv::ParamListReader, boost::serialization::track_never)
BOOST_CLASS_IMPLEMENTATION(qv::CommentReader, boost::serialization::object_serializable)
BOOST_CLASS_TRACKING(qv::CommentReader, boost::serialization::track_never)

namespace qv {

template <class Archive>
void MosGlobalParam::serialize(Archive& ar, unsigned int)
{
    ar& BOOST_SERIALIZATION_NVP(speed_x);
    ar& BOOST_SERIALIZATION_NVP(speed_y);
    ar& BOOST_SERIALIZATION_NVP(rot_angle);
    ar& BOOST_SERIALIZATION_NVP(trans_x);
    ar& BOOST_SERIALIZATION_NVP(trans_y);
}

template <class Archive>
void MovieSceneInfo::serialize(Archive& ar, unsigned int)
{
    ar << BOOST_SERIALIZATION_NVP(_firstIdx);
    ar << BOOST_SERIALIZATION_NVP(_lastIdx);
    ar << BOOST_SERIALIZATION_NVP(_skippedFrames);
    ar << BOOST_SERIALIZATION_NVP(_numFrames);
    ar << BOOST_SERIALIZATION_NVP(_globalParams);
    ar << BOOST_SERIALIZATION_NVP(_comment);
}

// Writers of other sources (the mosaic maker's stage-file comments) archive records too.
template void MovieSceneInfo::serialize(boost::archive::text_oarchive& ar, unsigned int version);

MovieSceneInfo::MovieSceneInfo(const std::uint32_t& firstIdx, const std::uint32_t& lastIdx,
                               const std::uint32_t& skippedFrames)
    : _firstIdx(firstIdx), _lastIdx(lastIdx), _skippedFrames(skippedFrames), _numFrames(0)
{
    if (_lastIdx <= _firstIdx)
        badScene("this->_lastIdx <= this->_firstIdx");
    // In 64 bits: a skip of 2^32 - 1 would make the 32-bit divisor 0.
    _numFrames = std::uint32_t((std::uint64_t(_lastIdx) - _firstIdx) / (std::uint64_t(_skippedFrames) + 1) + 1);
}

void MovieSceneInfo::SetGlobalParameters(const std::vector<MosGlobalParam>& p)
{
    if (p.size() != _numFrames)
        badScene("p.size() != this->_numFrames");
    if (!allFinite(p))
        badScene("non-finite global parameter");
    _globalParams = p;
}

void MovieSceneInfo::SetGlobalTransOnlyParameters(const std::vector<std::pair<double, double>>& p)
{
    if (p.size() != _numFrames)
        badScene("p.size() != this->_numFrames");
    for (const auto& t : p)
        if (!std::isfinite(t.first) || !std::isfinite(t.second))
            badScene("non-finite global parameter");
    _globalParams.resize(_numFrames);
    for (std::size_t k = 0; k < p.size(); ++k)
        _globalParams[k] = MosGlobalParam {0.0, 0.0, 0.0, p[k].first, p[k].second};
}

MovieSceneInfo MovieSceneInfo::LoadFromFile(const std::string& path)
{
    MovieSceneInfo info(0, 1, 0);
    bool consistent = true;
    {
        std::lock_guard<std::mutex> lock(gSceneInfoMutex);
        std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
        // A stream that did not open fails in Boost's reader, as before.
        if (in)
            checkSignature(in);
        boost::archive::text_iarchive ia(in);
        // The record's own class information, then its fields.
        unsigned int tracking = 0;
        unsigned int classVersion = 0;
        ia >> tracking >> classVersion;
        if (classVersion > 0)
            boost::serialization::throw_exception(
                boost::archive::archive_exception(boost::archive::archive_exception::unsupported_class_version));
        ia >> info._firstIdx >> info._lastIdx >> info._skippedFrames >> info._numFrames;
        const bool rangeOk =
            info._lastIdx > info._firstIdx &&
            info._numFrames ==
                (std::uint64_t(info._lastIdx) - info._firstIdx) / (std::uint64_t(info._skippedFrames) + 1) + 1;
        if (!rangeOk) {
            consistent = false;
        } else {
            try {
                ParamListReader params {&info._globalParams, info._numFrames};
                ia >> params;
                CommentReader comment {&info._comment, &in};
                ia >> comment;
            } catch (const TooManyEntries&) {
                consistent = false;
            }
        }
    }
    if (!consistent || info._globalParams.size() != info._numFrames)
        badScene("inconsistent sizes");
    return info;
}

void MovieSceneInfo::SaveToFile(const std::string& path) const
{
    if (_globalParams.size() != _numFrames)
        badScene("this->_globalParams.size() != this->_numFrames");
    SaveToFile(path, this);
}

void MovieSceneInfo::SaveToFile(const std::string& path, const MovieSceneInfo* info)
{
    if (!allFinite(info->_globalParams))
        badScene("non-finite global parameter");
    std::lock_guard<std::mutex> lock(gSceneInfoMutex);
    const boost::filesystem::path parent = boost::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        boost::system::error_code ec;
        const boost::filesystem::file_status status = boost::filesystem::status(parent, ec);
        if (ec || !boost::filesystem::exists(status))
            boost::filesystem::create_directories(parent);
    }
    std::ostringstream text;
    {
        boost::archive::text_oarchive oa(text);
        oa << *info;
    }
    const std::string bytes = text.str();
    auto fail = [&path]() {
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::output_stream_error, path.c_str()));
    };
    SafeSave file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open() || !file.write(bytes.data(), qint64(bytes.size())) || !file.commit())
        fail();
}

} // namespace qv
