#ifndef QV_MOVIEVIEW_H
#define QV_MOVIEVIEW_H

#include <libbasics/qvpalette.h>

#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace qv {

class GLImageViewer;
class Logger;
class PlaybackSource;
template <class T>
class AutoContrastHelper;

// One movie shown in one viewer, as the embedded players show it: the movie's source, its
// palette and, when switched on, the automatic contrast: each 16-bit frame is shown with
// the movie's palette cropped to the frame's levels at its fibre centres (an 8-pixel grid
// without fibres), filtered over consecutive frames and started afresh after a jump.
// 8-bit and colour frames keep the movie's palette. The viewer is not owned. GUI thread
// only.
class MovieView
{
public:
    explicit MovieView(GLImageViewer& viewer);
    ~MovieView();
    MovieView(const MovieView&) = delete;
    MovieView& operator=(const MovieView&) = delete;

    // Replaces the movie; raises what PlaybackSource raises, leaving no movie open. The
    // viewer shows nothing until the first show().
    void open(const QString& path);
    void close();
    bool isOpen() const { return _source != nullptr; }
    // Empty without a movie.
    QString path() const;
    unsigned nbFrames() const;
    // Null without a movie.
    PlaybackSource* source() { return _source.get(); }

    // Shows frame `index`, clamped to the movie's last; raises what the source raises.
    // Nothing without a movie.
    void show(unsigned index);
    // The frame last shown; meaningless before the first show().
    unsigned current() const { return _current; }

    // Takes effect at the next show().
    void setAutoContrast(bool on);
    bool autoContrast() const { return _autoContrast; }

    // The message of a failure of the movie library, for logs and the status bar.
    static QString messageOf(const std::exception& e);

    // open() and show() that log a failure on `log` ("PLAYER_OPEN_FAILED",
    // "PLAYER_FRAME_FAILED") and return its message instead of raising; empty on success.
    QString tryOpen(const QString& path, Logger* log);
    QString tryShow(unsigned index, Logger* log);

private:
    void _applyAutoContrast(const void* data, unsigned index);

    GLImageViewer& _viewer;
    std::unique_ptr<PlaybackSource> _source;
    std::unique_ptr<AutoContrastHelper<short>> _contrast;
    std::vector<std::uint32_t> _positions; // x, y pairs sampled by the automatic contrast
    std::vector<short> _samples;
    unsigned _current = 0;
    bool _shown = false;
    bool _autoContrast = false;
};

} // namespace qv

#endif
