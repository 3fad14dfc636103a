#ifndef QV_EXPORTERITK_H
#define QV_EXPORTERITK_H

#include <libmediaout/exporterbase.h>

#include <cstdint>

namespace qv {

// A frame range stacked into one volume of signed 16-bit voxels (x, y, frame), written by ITK
// as Analyze-style NIfTI pair ("hdr"), GIPL ("gipl"), VTK ("vtk") or MetaImage ("mhd").
// Spacing in millimetres from the field of view (1 micrometre per pixel without one), 1 along
// the frames. Errors are logged on "exporter.exporteritk".
class ExporterItk : public ExporterBase
{
    Q_OBJECT

public:
    // Volumes hold fewer voxels than this (below 1 GiB of voxel data).
    static constexpr std::int64_t maxVoxels = std::int64_t(1) << 29;

    ExporterItk();

    // Writes <outPathBaseName>.<format in lower case> (with its ".img" or ".raw" companion),
    // replacing files of those names only when the whole volume is written. False, nothing
    // written, when the movie cannot be opened, the volume is too large, a frame cannot be read,
    // the export is cancelled or ITK fails. Range and reader exceptions pass to the caller.
    bool exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString& format, int first,
                       int last) override;

    // Whether frames x width x height voxels may be exported (all positive, product computed
    // without overflow, below maxVoxels).
    static bool volumeFits(int frames, int width, int height);
};

} // namespace qv

#endif
