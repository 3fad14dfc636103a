/*
 * Copies one movie's header attributes into a writer through a short-lived reader; frame times are
 * taken out of the reader's list before the merge.
 */
#include <libmoviestore/imageutilities.h>

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>
#include <libmoviestore/reconstructionservice.h>

namespace qv {

void ImageUtilities::copyZrvFileAttributes(ImageWriter& writer, const QString& fileName)
{
    ImageReader reader {boost::shared_ptr<IReconstructionService>()};
    reader.open(fileName);
    FrameTimer::removeFromAttChunk(reader.attributeChunk());
    writer.attributeChunk().merge(reader.attributeChunk());
    reader.close();
}

} // namespace qv
