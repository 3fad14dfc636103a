#ifndef QV_EXPORTERTIFF_H
#define QV_EXPORTERTIFF_H

#include <libmediaout/exporterbase.h>

#include <sys/time.h>

typedef struct tiff TIFF;

namespace qv {

// Image series of measured values: one single-channel signed 16-bit TIFF file per frame (LZW),
// resolution from the field of view, and a calibration block (time stamp, micrometres per pixel,
// frame index) for outside image-analysis tools. Errors are logged on "exporter.exportertiff".
class ExporterTiff : public ExporterBase
{
    Q_OBJECT

public:
    ExporterTiff();
    ~ExporterTiff() override;

    // Files "<outPathBaseName>_f<n>.<format>", n from 1, padded to the digits of the range's
    // frame count. True only when every frame was written; progress ends at 1.0 in every case.
    // Frames written before a cancel stay. A failure (failure() says why) removes the frames
    // made at names that were free and keeps those written over older files
    // (seriesFramesWritten()). A movie without "fovx" and "fovy" is taken at 1 micrometre per
    // pixel. Range and reader exceptions pass to the caller.
    bool exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString& format, int first,
                       int last) override;

    // One file: width x height values, rows top to bottom; fovx, fovy in micrometres; time of
    // acquisition (0 when unknown); timepoint the frame's index in the movie. An existing file
    // of that name is replaced only by the complete new one; on failure failure() says why.
    bool writeGrayInt16(const short* data, int width, int height, float fovx, float fovy, const timeval& time,
                        unsigned int timepoint, const QString& fileName);
    // Sets the header tags on the open handle; true only when every tag was accepted.
    bool writeGrayInt16Header(int width, int height, float fovx, float fovy, const timeval& time,
                              unsigned int timepoint);

    // The calibration block (tag ImageDescription): six lines separated by carriage returns.
    static QByteArray calibrationBlock(int width, int height, float fovx, float fovy, const timeval& time,
                                       unsigned int timepoint);

private:
    TIFF* _tiffPtr = nullptr;
    bool _inSeries = false; // the folder's leftovers were looked at
};

} // namespace qv

#endif
