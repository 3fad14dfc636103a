#ifndef QV_TEST_SCENEMOVIE_H
#define QV_TEST_SCENEMOVIE_H

// Synthetic scene movies: a fibre bundle scanned over a smooth texture, written with the movie
// writer (TestMovie), returning everything the movie was made from.
//
// Geometry. Pixel (x, y) of a frame is the physical point p = (x sx, y sy), sx = fovx / width,
// sy = fovy / height (field-of-view units, the movie's "fovx"/"fovy"); c is the frame centre
// ((width - 1) sx / 2, (height - 1) sy / 2). Frame k shows at p the texture value
//     T(R(a_k) D(v_k) (p - c) + c + t_k),  D(v) = [[1, vx], [0, 1 + vy]],
// R(a) the rotation by a radians (counter-clockwise in x right, y down), t_k the frame's
// translation and v_k its scan speed, all in physical units. A pure translation t_k thus moves
// the scene by -t_k / spacing pixels: the texture point shown at pixel (x, y) of frame 0 shows
// at pixel (x, y) - t_k / spacing of frame k, so t_k is frame k's position relative to the
// scene origin, as the scene-information record stores it.
//
// Texture. A sum of `waves` cosines with seeded directions, phases and wavelengths spread over
// [minWavelength, maxWavelength] (physical units) at irrational ratios: smooth, aperiodic over
// any frame, values in [-1, 1].
//
// Bundle. The jittered hexagonal fibres of fibrebundleframes.h (pitch and jitter in pixels)
// filling a disc of bundleRadius pixels about the frame centre; a disc larger than the frame
// is cut by the frame edge (centres outside the frame are dropped). The fibres are fixed in
// the frame: the texture moves, the bundle does not. Each pixel belongs to its nearest fibre;
// a pixel farther than 0.75 pitch from every centre lies outside the bundle. With
// coreRadius > 0, pixels farther than coreRadius pitch from their nearest centre are dark gaps
// between the cores (raw-frame look); 0 gives the gapless look of reconstructed frames.
//
// Values. A bundle pixel of a bright frame holds
//     black + offset_f + gain_f · signal · (1 + contrast · T(q)),
// a bundle pixel of a dark frame black + offset_f, a gap or outside pixel `outside`; then
// Gaussian noise of standard deviation `noise` is added (to gap and outside pixels only when
// outsideNoise is set), and the value is clamped to the pixel type (QV_SHORT or QV_USHORT)
// and rounded half up. gain_f and offset_f are the fibre's fixed shading (uniform in [gainMin,
// gainMax] and [offsetMin, offsetMax]).
//
// Movie. Attributes "fovx", "fovy" (floats), "verticalscanningtime" (float, milliseconds),
// "black" (integer), the bundle's "bbox_min_x" ... "bbox_max_y" (the disc's box, so every
// centre passes the reader's bundle filtering), the fibre centres and the frame times
// (firstTime + k · framePeriod seconds). Everything random comes from `seed`.

#include <fibrebundleframes.h>

#include <libmoviestore/dataiocommon.h>

#include <QString>

#include <cstdint>
#include <vector>

namespace qv {
namespace test {

// Motion of one frame, physical units; angle in radians.
struct SceneFrameMotion
{
    double angle = 0.0;
    double tx = 0.0, ty = 0.0;
    double vx = 0.0, vy = 0.0;
    bool dark = false;
};

struct SceneMovieSpec
{
    int width = 96, height = 96;
    QVImagePixelType pixType = QV_SHORT; // QV_SHORT or QV_USHORT
    float fovx = 240.0f, fovy = 240.0f;  // physical units (micrometres)
    double pitch = 4.0;                  // pixels
    double jitter = 0.3;                 // pixels, per axis
    double bundleRadius = -1.0;          // pixels; < 0: min(width, height) / 2 - 1
    double coreRadius = 0.0;             // pitch units; 0: no dark gaps
    double signal = 1500.0, contrast = 1.0;
    double gainMin = 0.9, gainMax = 1.1;
    double offsetMin = -20.0, offsetMax = 20.0;
    double noise = 4.0;
    bool outsideNoise = false;
    int black = 0;
    double outside = 0.0;
    int waves = 12;
    double minWavelength = 25.0, maxWavelength = 90.0; // physical units
    float verticalScanningTime = 80.0f;                // milliseconds
    double firstTime = 1.0e9, framePeriod = 0.085;     // seconds
    std::vector<SceneFrameMotion> frames;
    std::uint32_t seed = 7;
};

struct SceneMovieTruth
{
    QString path;
    double spacingX = 1.0, spacingY = 1.0;
    std::vector<float> centres;           // x, y pairs, raster pixels, as written
    std::vector<double> gains, offsets;   // per fibre, order of centres
    std::vector<SceneFrameMotion> frames; // as given
    std::vector<double> frameTimes;       // seconds
    int black = 0;
    // The frames as written, row by row, widened to int.
    std::vector<std::vector<int>> pixels;
    // Nearest fibre of each pixel, -1 outside the bundle or in a gap.
    std::vector<int> owner;
};

// The texture of the spec at physical point (x, y), in [-1, 1].
double sceneTexture(const SceneMovieSpec& spec, double x, double y);

// Builds the frames of the spec and writes them to path; the truth comes back. Throws
// std::invalid_argument for a pixel type other than QV_SHORT and QV_USHORT or a
// non-positive size, field of view or pitch.
SceneMovieTruth writeSceneMovie(const SceneMovieSpec& spec, const QString& path);

// A translation-only path of n frames moving by (stepx, stepy) physical units per frame.
std::vector<SceneFrameMotion> sceneTranslations(int n, double stepx, double stepy);

// Scenes parted by dark frames: scene i spans lengths[i] frames, starts 300 physical units
// right of the one before and pans by steps[i] pixels a frame (half as far down) at the
// spec's pixel size. Both vectors have one entry per scene.
std::vector<SceneFrameMotion> darkPartedScenes(const SceneMovieSpec& spec, const std::vector<int>& lengths,
                                              const std::vector<double>& steps);

} // namespace test
} // namespace qv

#endif
