#ifndef QV_LIBMEDIAOUT_MOVIEJOINER_H
#define QV_LIBMEDIAOUT_MOVIEJOINER_H

#include <libutilkit/progressreporter.h>

#include <QStringList>

namespace qv {

// Joins movies into one new movie, in list order: every frame of every input, or one mean
// frame per input. Inputs share one pixel type; frames of other sizes are fitted by a frame
// resizer chosen by the policy. The first input gives the attributes and the palette (its crop
// range widened to cover every input).
class MovieJoiner
{
public:
    enum ResizingPolicy
    {
        Pad = 0,             // largest size per axis, frames centred unscaled
        ResizeToBiggest = 1, // largest size per axis, frames scaled to touch it
        ResizeToSmallest = 2 // smallest size per axis, frames scaled to touch it
    };

    // Writes output (no compression, "replay_speed" = replaySpeed as given). Nothing happens for
    // no inputs. An output that is one of the inputs, an input that cannot be read, a pixel type
    // that differs or that cannot be joined, an input of 0 frames when averaging, and a failure
    // to write or to close the output throw qv::IOFileException "BADINPUT" with the message
    // "Error while opening file <path>.\n" followed by the cause, <path> being the input worked
    // on (the first one while the output is set up), or the output when it cannot be written or
    // closed (outputName: the name it is known by when written under another, the file it will
    // replace). Other exceptions, the progress callback's cancel among them, pass unchanged. A
    // failed or cancelled join leaves the output closed with the frames written so far; the
    // caller decides what to do with it.
    static void join(const QStringList& inputs, const QString& output, double replaySpeed, bool averageMovies,
                     ResizingPolicy policy, ProgressReporter reporter, const QString& outputName = QString());
};

} // namespace qv

#endif
