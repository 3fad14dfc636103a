#ifndef QV_STITCHACQUISITIONS_H
#define QV_STITCHACQUISITIONS_H

// Synthetic acquisitions of a fibre bundle for the bundle stitcher: six groups of n small raw
// frames (background and fluorescence at probe rotations 0, +120 and -120 degrees), each
// frame a band of the bundle, consecutive frames `step` rows apart, written as 16-bit movie
// files, and the acquisition unit's file with the scan angles.
//
// Geometry. The bundle is a disc of `radius` pixels filled with the jittered hexagonal
// fibres of fibrebundleframes.h. A group's strip is the n bands stacked along y; in strip
// coordinates (corrected pixels, unit spacing) the bundle centre is at
// ((width - 1) / 2, (height - 1) / 2 + (n - 1) * step / 2) plus the group's shift, and the
// bundle seen by rotation k is turned by rotationDegrees(k) about it. The disc is wider than
// a frame: only the three rotations together cover it. Raw column xr sees the corrected
// column (width - 1) (sin(t0 + (t1 - t0) xr / (width - 1)) - sin t0) / (sin t1 - sin t0).
//
// Pixels (before the black level and the noise): a fluorescence frame holds the background
// of the nearest fibre (within 0.75 pitch) plus 1000 * gain * exp(-r^2 / (2 sigma^2)) of each
// fibre; a background frame the fibre background plus backgroundSpot times that spot; 0
// outside the bundle and beyond edgeRadius when that is set. Every pixel then gets `black`
// plus Gaussian noise, rounded half up, clamped to 0 ... 65535. Everything random comes from
// `seed`.

#include <fibrebundleframes.h>
#include <testenv.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace test {

struct StitchAcquisitionSpec
{
    int n = 3;                // frames per group
    unsigned int width = 176; // raw frame size, pixels
    unsigned int height = 160;
    double step = 60.0;    // rows between consecutive frames of a group
    double radius = 130.0; // bundle radius, corrected pixels
    // Pixels farther than this from the bundle centre are 0, as outside the bundle: the edge
    // cuts the outer ring's fibres. 0: no cut.
    double edgeRadius = 0.0;
    double pitch = 4.0;
    double sigma = 1.1;
    double backgroundSpot = 0.15;            // spot amplitude of background frames, relative to fluorescence
    double t0 = -0.45, t1 = 0.5;             // scan angles, radians
    int black = 100;                         // added to every pixel
    double noise = 3.0;                      // grey levels
    double bkgShiftX = 0.0, bkgShiftY = 0.0; // bundle shift of the background groups, pixels
    double rotationDelta = 0.0;              // degrees added to the rotation of pairs 1 and 2
    std::uint32_t seed = 7;
    std::int32_t firstSeconds = 1700000000; // time of the first frame; one second per file
    // Attributes written into every file, as text; the defaults are those of defaultAttributes().
    std::vector<std::pair<QString, QString>> attributes = defaultAttributes();

    // "pfovx", "pfovy" (0.825 micrometre per pixel: fibres 3.3 micrometres apart, as the
    // calibration settings expect), "black", "eocu_uid".
    static std::vector<std::pair<QString, QString>> defaultAttributes();
};

// Rotation of the bundle in group pair k (0, 1, 2): 0, +120, -120 degrees, plus delta for
// pairs 1 and 2.
double rotationDegrees(int k, double delta = 0.0);

// One image as float pixels, row-major.
struct Raster
{
    unsigned int width = 0, height = 0;
    std::vector<float> pixels;
    float at(unsigned int x, unsigned int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class StitchAcquisitions
{
public:
    static constexpr const char* kUid = "ab12345cdefg";

    // Writes the 6 n files "acq_<group>_<j>.zrv" into a temporary folder and the unit file
    // "qveocu_SN_0000_2345CDEFG.xml" into another one, to which VOVOVUVU_VIVO_EOCU points while
    // the object lives. writeFiles false renders nothing (strip() still works).
    explicit StitchAcquisitions(const StitchAcquisitionSpec& spec = StitchAcquisitionSpec(), bool writeFiles = true);
    ~StitchAcquisitions();

    const StitchAcquisitionSpec& spec() const { return _spec; }
    // 6 n paths, group by group.
    const std::vector<std::string>& files() const { return _files; }
    QString folder() const { return _dir.path(); }
    QString unitFolder() const { return _unitDir.path(); }
    std::size_t fibreCount() const { return _fibres.size(); }
    const std::vector<SyntheticFibre>& fibres() const { return _fibres; }
    // Physical pixel size of the raw frames along x and y, micrometres.
    static constexpr double kMicronsPerPixel = 0.825;

    // Raw frame j of group g as written (black level and noise included).
    Raster rawFrame(int group, int j) const;
    // The strip of group g in corrected geometry, without black level or noise: n bands
    // stacked, width x (height + (n - 1) step) pixels.
    Raster strip(int group) const;
    // Bundle centre of group g in strip coordinates.
    std::pair<double, double> centre(int group) const;
    // Writes the unit file with these scan angles instead of the spec's (a unit whose file
    // does not describe its frames).
    void writeUnitFile(double t0, double t1) const;

private:
    double _value(int group, double x, double y) const;
    double _correctedColumn(double rawColumn) const;

    StitchAcquisitionSpec _spec;
    std::vector<SyntheticFibre> _fibres;
    std::vector<std::vector<std::uint32_t>> _cells; // fibres by pitch-sized cell
    long _cellsPerSide = 0;
    double _cellOrigin = 0.0;
    TempDir _dir;
    TempDir _unitDir;
    std::unique_ptr<ScopedEnv> _env;
    std::vector<std::string> _files;
};

} // namespace test
} // namespace qv

#endif
