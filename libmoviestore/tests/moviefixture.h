#ifndef QV_TEST_MOVIEFIXTURE_H
#define QV_TEST_MOVIEFIXTURE_H

// Small movies built in code: a byte-level builder independent of the library's
// writer, and a fake reconstruction service.

#include "chunkbytes.h"

#include <libmoviestore/chunkheader.h>
#include <libmoviestore/reconstructionservice.h>

#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>

#include <QFile>
#include <QStringList>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace qv {
namespace test {

// Chunks in the order added, then an INFO chunk with their index and the attributes.
class MovieBytes
{
public:
    MovieBytes& add(std::uint32_t type, const QByteArray& payload)
    {
        _index[type].push_back({std::uint32_t(_bytes.size()), std::uint32_t(payload.size())});
        _bytes += chunk(type, payload);
        return *this;
    }
    MovieBytes& attr(const char* key, const QString& value)
    {
        _attributes[QString::fromLatin1(key)] = value;
        return *this;
    }
    MovieBytes& attr(const char* key, int value) { return attr(key, QString::number(value)); }
    // An index record for a chunk that is not in the file.
    MovieBytes& record(std::uint32_t type, std::uint32_t offset, std::uint32_t length)
    {
        _index[type].push_back({offset, length});
        return *this;
    }

    QByteArray infoPayload() const
    {
        QByteArray index;
        std::uint32_t n = 0;
        for (const auto& kv : _index) {
            for (const auto& r : kv.second) {
                index += littleEndian32(kv.first) + littleEndian32(r.first) + littleEndian32(r.second);
                ++n;
            }
        }
        QByteArray text;
        for (auto it = _attributes.begin(); it != _attributes.end(); ++it)
            text += it->first.toLatin1() + '=' + it->second.toLatin1() + '\n';
        return littleEndian32(n) + index + text;
    }
    QByteArray build() const { return _bytes + chunk(QV_CT_INFO, infoPayload()); }

private:
    QByteArray _bytes;
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> _index;
    std::map<QString, QString> _attributes;
};

// A movie of one chunk of `type` whose payload is a hole of `bytes` zero bytes (a sparse file, so
// a huge chunk costs no disk), listed in the index, then the INFO chunk with "endian" 2.
inline void writeSparseMovie(const QString& path, std::uint32_t type, std::uint32_t bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(startHeader(type, bytes));
    file.seek(16 + qint64(bytes));
    file.write(endHeader(type, bytes));
    file.write(chunk(QV_CT_INFO, MovieBytes().record(type, 0, bytes).attr("endian", 2).infoPayload()));
}

// Limits the address space to what the process maps now plus `headroom` bytes; for a forked child.
inline bool limitAddressSpace(std::size_t headroom)
{
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    rlimit lim;
    getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    return pages > 0 && setrlimit(RLIMIT_AS, &lim) == 0;
}

inline timeval tv(long sec, long usec = 0)
{
    timeval t;
    t.tv_sec = sec;
    t.tv_usec = usec;
    return t;
}

inline QByteArray int16Bytes(const std::vector<std::int16_t>& values)
{
    return QByteArray(reinterpret_cast<const char*>(values.data()), int(values.size() * 2));
}

// Reconstructs pixel i as the value of fibre i modulo the fibre count, plus 1000.
class FakeService : public IReconstructionService
{
public:
    struct Init
    {
        std::vector<float> fibers;
        unsigned long width = 0, height = 0;
        float fovx = 0, fovy = 0, box[4] = {0, 0, 0, 0};
    };

    void init(const boost::iterator_range<float*>& fibers, unsigned long width, unsigned long height, float fovx,
              float fovy, float bbox_min_x, float bbox_max_x, float bbox_min_y, float bbox_max_y) override
    {
        Init i;
        i.fibers.assign(fibers.begin(), fibers.end());
        i.width = width;
        i.height = height;
        i.fovx = fovx;
        i.fovy = fovy;
        i.box[0] = bbox_min_x;
        i.box[1] = bbox_max_x;
        i.box[2] = bbox_min_y;
        i.box[3] = bbox_max_y;
        inits.push_back(i);
    }
    void reconstruct(const boost::iterator_range<const short*>& vecData,
                     const boost::iterator_range<short*>& reconsData) override
    {
        ++reconstructions;
        const std::size_t n = std::size_t(vecData.size());
        std::size_t i = 0;
        for (short& out : reconsData)
            out = n ? short(vecData[i++ % n] + 1000) : short(0);
    }
    IReconstructionService* clone() const override
    {
        ++clones;
        return new FakeService;
    }

    std::vector<Init> inits;
    int reconstructions = 0;
    static inline int clones = 0;
};

} // namespace test
} // namespace qv

#endif
