#ifndef QV_ZRVCOMPRESSUTIL_H
#define QV_ZRVCOMPRESSUTIL_H

#include <libmoviestore/compressiontype.h>

#include <boost/parameter/name.hpp>
#include <boost/parameter/preprocessor.hpp>
#include <boost/shared_ptr.hpp>

#include <QString>

namespace qv {

class IReconstructionService;
class ProgressReporter;

namespace ZRVCompress {

// Frame form of the new movie; lowered when the input does not allow it.
enum Vectorization
{
    NoVectorization = 0,     // display images: per-fibre input reconstructed, other input copied
    VectorizeIfPossible = 1, // per-fibre values: image input sampled at the fibre centres
    SameAsInput = 2          // every frame copied as stored
};

// Copies frames firstFrame .. lastFrame (included; a negative first means 0, a negative or too
// large last means the input's last frame) of inputFilename into a new movie outputFilename
// (replaced when it exists) with the compression comp, carrying over the header (less frame
// times and events), fibre centres, frame times, laser powers and the events of the range,
// renumbered from 1. Only 16-bit image movies with fibre centres (more than 4 pixels per fibre,
// at most 35000 fibres, fields of view up to 700) can be turned into per-fibre movies.
//
// Refuses an output that is the input under any name. On any failure, the reporter's
// cancellation included, the output file is removed and the failure passes to the caller.
// reporter (may be null) gets the whole range, complete once the last frame is written.
// An empty reconstructionService means the reader's default.
void compressFileImpl(const QString& inputFilename, const QString& outputFilename, CompressionType::e comp,
                      Vectorization vec, int firstFrame, int lastFrame, ProgressReporter* reporter,
                      boost::shared_ptr<IReconstructionService> reconstructionService);

BOOST_PARAMETER_NAME(inputFilename)
BOOST_PARAMETER_NAME(outputFilename)
BOOST_PARAMETER_NAME(compression)
BOOST_PARAMETER_NAME(vectorization)
BOOST_PARAMETER_NAME(firstFrame)
BOOST_PARAMETER_NAME(lastFrame)
BOOST_PARAMETER_NAME(reporter)
BOOST_PARAMETER_NAME(reconstructionService)

// Named-argument front end of compressFileImpl, e.g.
// compressFile(_inputFilename = in, _outputFilename = out, _compression = CompressionType::BZip2).
// Defaults: ZLib, SameAsInput, the whole movie, no reporter, the reader's own service.
// clang-format off
BOOST_PARAMETER_FUNCTION(
    (void), compressFile, tag,
    (required
        (inputFilename, (QString))
        (outputFilename, (QString)))
    (optional
        (compression, (CompressionType::e), CompressionType::ZLib)
        (vectorization, (Vectorization), SameAsInput)
        (firstFrame, (int), 0)
        (lastFrame, (int), -1)
        (reporter, (ProgressReporter*), static_cast<ProgressReporter*>(nullptr))
        (reconstructionService, (boost::shared_ptr<IReconstructionService>),
         boost::shared_ptr<IReconstructionService>())))
// clang-format on
{
    compressFileImpl(inputFilename, outputFilename, compression, vectorization, firstFrame, lastFrame, reporter,
                     reconstructionService);
}

} // namespace ZRVCompress
} // namespace qv

#endif
