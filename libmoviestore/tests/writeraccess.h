/*
 * Lets tests call two of ImageWriter's internal loaders on raw payload bytes and look at the
 * vector each one fills. The returned references point into the writer, so it must outlive them.
 */
#ifndef QV_TEST_WRITERACCESS_H
#define QV_TEST_WRITERACCESS_H

#include <libmoviestore/imagewriter.h>

#include <QByteArray>

namespace qv {

// Reaches the loaders that reopening a movie for editing uses.
struct ImageWriterTestAccess
{
    static const std::vector<float>& loadFibers(ImageWriter& w, const QByteArray& payload)
    {
        w._loadFiberCenters(payload.constData(), payload.size());
        return w._fibercenters;
    }
    static const std::vector<float>& loadPowers(ImageWriter& w, const QByteArray& payload)
    {
        w._loadLaserPower(reinterpret_cast<const unsigned char*>(payload.constData()), payload.size());
        return w._laserPower;
    }
};

} // namespace qv

#endif
