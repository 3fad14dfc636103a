/*
 * Renders a synthetic fibre bundle as six groups of raw frames and writes them as movie files. The
 * constructor lays out the fibres, sorts them into a grid of cells, writes the unit file and then,
 * if asked, the frames. rawFrame() and strip() both sample _value(), the noise-free image of a
 * group; only rawFrame() adds the scan distortion, black level and noise. Group g has rotation g /
 * 2; even groups are background, odd ones fluorescence.
 */
#include "stitchacquisitions.h"

#include "testmovie.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace qv {
namespace test {

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

std::vector<std::pair<QString, QString>> StitchAcquisitionSpec::defaultAttributes()
{
    // The field of view is the default size times 0.825: 176 * 0.825 = 145.2 and 160 * 0.825 =
    // 132. These texts do not follow the spec, so a test that changes width, height or black has
    // to replace them too.
    return {{QStringLiteral("pfovx"), QStringLiteral("145.2")},
            {QStringLiteral("pfovy"), QStringLiteral("132")},
            {QStringLiteral("black"), QStringLiteral("100")},
            {QStringLiteral("eocu_uid"), QString::fromLatin1(StitchAcquisitions::kUid)}};
}

double rotationDegrees(int k, double delta)
{
    // k indexes the table, so it must be 0, 1 or 2. With delta 1.5, k = 2 gives -118.5.
    static const double angles[3] = {0.0, 120.0, -120.0};
    return k == 0 ? 0.0 : angles[k] + delta;
}

StitchAcquisitions::StitchAcquisitions(const StitchAcquisitionSpec& spec, bool writeFiles) : _spec(spec)
{
    // Lattice sites nearest the origin: a disc of the bundle's radius.
    FibreBundleSpec layout;
    layout.width = 1;
    layout.height = 1;
    layout.pitch = spec.pitch;
    // Disc area over the area of one hexagonal lattice cell: radius 130 and pitch 4 give 53093 /
    // 13.856, cut to 3831 fibres.
    layout.fibreCount =
        static_cast<std::size_t>(kPi * spec.radius * spec.radius / (spec.pitch * spec.pitch * std::sqrt(3.0) / 2.0));
    layout.seed = spec.seed;
    _fibres = makeFibreLayout(layout);

    // The margin of two pitches keeps fibre positions positive relative to the origin, so the
    // casts below round down. Radius 130 and pitch 4 give origin -138 and 70 cells per side; a
    // fibre at x = 0 falls in column 34.
    _cellOrigin = -spec.radius - 2.0 * spec.pitch;
    _cellsPerSide = static_cast<long>(std::ceil(-2.0 * _cellOrigin / spec.pitch)) + 1;
    _cells.assign(static_cast<std::size_t>(_cellsPerSide * _cellsPerSide), {});
    for (std::uint32_t i = 0; i < _fibres.size(); ++i) {
        const long cx = static_cast<long>((_fibres[i].x - _cellOrigin) / spec.pitch);
        const long cy = static_cast<long>((_fibres[i].y - _cellOrigin) / spec.pitch);
        _cells[static_cast<std::size_t>(cy * _cellsPerSide + cx)].push_back(i);
    }

    writeUnitFile(spec.t0, spec.t1);
    _env.reset(new ScopedEnv("VOVOVUVU_VIVO_EOCU", _unitDir.path()));

    if (!writeFiles)
        return;
    for (int g = 0; g < 6; ++g)
        for (int j = 0; j < spec.n; ++j) {
            const Raster raw = rawFrame(g, j);
            std::vector<std::uint16_t> pixels(raw.pixels.size());
            // rawFrame() has already rounded and clamped the values to 0 ... 65535, so the cast
            // loses nothing.
            std::transform(raw.pixels.begin(), raw.pixels.end(), pixels.begin(),
                           [](float v) { return static_cast<std::uint16_t>(v); });
            TestMovie movie(static_cast<int>(spec.width), static_cast<int>(spec.height));
            movie.pixType(QV_USHORT);
            for (const auto& a : spec.attributes)
                movie.attr(a.first.toLatin1().constData(), a.second);
            const int index = g * spec.n + j;
            movie.frame(pixels).frameSeconds({static_cast<double>(spec.firstSeconds) + index});
            const QString path = _dir.filePath(QStringLiteral("acq_%1_%2.zrv").arg(g).arg(j));
            movie.write(path);
            _files.push_back(QFile::encodeName(path).toStdString());
        }
}

// Members go in reverse order of declaration, so _env is released before the _unitDir it points
// to.
StitchAcquisitions::~StitchAcquisitions() = default;

std::pair<double, double> StitchAcquisitions::centre(int group) const
{
    double x = (_spec.width - 1) / 2.0, y = (_spec.height - 1) / 2.0 + (_spec.n - 1) * _spec.step / 2.0;
    if (group % 2 == 0) {
        x += _spec.bkgShiftX;
        y += _spec.bkgShiftY;
    }
    return {x, y};
}

// Leaves _spec alone, so frames rendered afterwards keep the spec's angles. Seventeen significant
// digits bring a double back exactly.
void StitchAcquisitions::writeUnitFile(double t0, double t1) const
{
    const QString suffix = QString::fromLatin1(kUid).right(9).toUpper();
    QFile unit(_unitDir.filePath(QStringLiteral("qveocu_SN_0000_%1.xml").arg(suffix)));
    if (unit.open(QIODevice::WriteOnly | QIODevice::Truncate))
        unit.write(QStringLiteral("<configuration><eocu><eocu_uid>%1</eocu_uid><eocu_characteristics>"
                                  "<sinus_disto_t0>%2</sinus_disto_t0><sinus_disto_t1>%3</sinus_disto_t1>"
                                  "</eocu_characteristics></eocu></configuration>\n")
                       .arg(QString::fromLatin1(kUid), QString::number(t0, 'g', 17), QString::number(t1, 'g', 17))
                       .toUtf8());
}

double StitchAcquisitions::_correctedColumn(double xr) const
{
    const double wm1 = _spec.width - 1.0;
    // Equal angles would make the formula below divide zero by zero.
    if (_spec.t0 == _spec.t1)
        return xr;
    const double s0 = std::sin(_spec.t0), s1 = std::sin(_spec.t1);
    // Columns 0 and width - 1 map to themselves and those between shift: at the default angles and
    // width, 87.5 goes to about 88.0.
    return wm1 * (std::sin(_spec.t0 + (_spec.t1 - _spec.t0) * xr / wm1) - s0) / (s1 - s0);
}

double StitchAcquisitions::_value(int group, double x, double y) const
{
    const auto c = centre(group);
    const double a = rotationDegrees(group / 2, _spec.rotationDelta) * kPi / 180.0;
    const double dx = x - c.first, dy = y - c.second;
    // Turns the point into the bundle's own axes, so one fibre layout and one cell grid serve all
    // groups.
    const double px = std::cos(a) * dx - std::sin(a) * dy, py = std::sin(a) * dx + std::cos(a) * dy;
    if (_spec.edgeRadius > 0.0 && px * px + py * py > _spec.edgeRadius * _spec.edgeRadius)
        return 0.0;
    const long cx = static_cast<long>(std::floor((px - _cellOrigin) / _spec.pitch));
    const long cy = static_cast<long>(std::floor((py - _cellOrigin) / _spec.pitch));
    const double spotScale = (group % 2 == 1) ? 1.0 : _spec.backgroundSpot;
    const double twoSigma2 = 2.0 * _spec.sigma * _spec.sigma;
    const double near2 = 0.5625 * _spec.pitch * _spec.pitch;
    double signal = 0.0, background = 0.0, nearest = near2;
    bool inside = false;
    // Two cells to either side reach at least two pitches, where a spot of the default sigma has
    // fallen to about exp(-26). Far off the grid the ranges are empty and the result is 0.
    for (long j = std::max(0L, cy - 2); j <= std::min(_cellsPerSide - 1, cy + 2); ++j)
        for (long i = std::max(0L, cx - 2); i <= std::min(_cellsPerSide - 1, cx + 2); ++i)
            for (std::uint32_t f : _cells[static_cast<std::size_t>(j * _cellsPerSide + i)]) {
                const SyntheticFibre& fibre = _fibres[f];
                const double d2 = (px - fibre.x) * (px - fibre.x) + (py - fibre.y) * (py - fibre.y);
                signal += 1000.0 * fibre.gain * std::exp(-d2 / twoSigma2);
                // nearest starts at the square of 0.75 pitch (9 for pitch 4), so a pixel over 3
                // pixels from every centre stays outside and loses even the spot tails summed
                // above.
                if (d2 <= nearest) {
                    nearest = d2;
                    background = fibre.background;
                    inside = true;
                }
            }
    return inside ? background + spotScale * signal : 0.0;
}

Raster StitchAcquisitions::rawFrame(int group, int j) const
{
    // Seeding per frame makes the noise independent of the order of calls: seed 7, group 2, j 1
    // gives 55433 + 2001 = 57434.
    std::mt19937 rng(_spec.seed * 7919u + static_cast<std::uint32_t>(group * 1000 + j));
    Raster r;
    r.width = _spec.width;
    r.height = _spec.height;
    r.pixels.resize(static_cast<std::size_t>(r.width) * r.height);
    for (unsigned int y = 0; y < r.height; ++y)
        for (unsigned int x = 0; x < r.width; ++x) {
            const double v = _value(group, _correctedColumn(x), y + j * _spec.step) + _spec.black +
                             _spec.noise * detail::gaussian(rng);
            r.pixels[static_cast<std::size_t>(y) * r.width + x] =
                static_cast<float>(std::min(65535.0, std::max(0.0, std::floor(v + 0.5))));
        }
    return r;
}

Raster StitchAcquisitions::strip(int group) const
{
    Raster r;
    r.width = _spec.width;
    // Three frames of 160 rows, 60 apart, give 160 + 2 * 60 = 280 rows.
    r.height = static_cast<unsigned int>(std::lround(_spec.height + (_spec.n - 1) * _spec.step));
    r.pixels.resize(static_cast<std::size_t>(r.width) * r.height);
    for (unsigned int y = 0; y < r.height; ++y)
        for (unsigned int x = 0; x < r.width; ++x)
            r.pixels[static_cast<std::size_t>(y) * r.width + x] = static_cast<float>(_value(group, x, y));
    return r;
}

} // namespace test
} // namespace qv
