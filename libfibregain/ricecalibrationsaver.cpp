/*
 * Rescales new gains to the level of the stored coefficients and writes them back to the same
 * file. Saving reads the whole array, checks the sizes and every mapped index, and takes both
 * medians before it changes an entry, so rejected input never reaches the write.
 */
#include <libfibregain/ricecalibrationsaver.h>

#include <libfibregain/exrice.h>
#include <libfibregain/statutils.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libmapbin/bcparser.h>
#include <libmapbin/bcserialize.h>
#include <libobjbind/universalmapper.h>

#include <QFile>

#include <cmath>

namespace qv {

namespace {

Logger* const saverLogger = Logger::logger("rice.calibrationsaver");

bool usable(double v) { return std::isfinite(v) && v > 0.0; }

// Median of the finite, positive values; NaN when there is none.
float usableMedian(const std::vector<float>& values)
{
    // Works on a filtered copy, so the caller's vector keeps its order, in which position
    // identifies the fibre.
    std::vector<float> kept;
    kept.reserve(values.size());
    for (float v : values)
        if (usable(double(v)))
            kept.push_back(v);
    return quantile_inplace(kept, 0.5);
}

} // namespace

RiceCalibrationSaver::RiceCalibrationSaver(const boost::filesystem::path& gainCoefsPath,
                                           const std::vector<int>& mapping)
    : m_gainCoefsPath(gainCoefsPath), m_cartoFibersToCurFiberMapping(mapping)
{}

void RiceCalibrationSaver::saveCalibration(const VectorizedType& gains) const
{
    const QString fname = QFile::decodeName(QByteArray::fromStdString(m_gainCoefsPath.native()));
    if (saverLogger->isInfoEnabled())
        saverLogger->forceLog(LogLevel::getInfo(), IMPROCESS, QString(),
                              QStringLiteral("Saving rice calibration to %1.").arg(fname), QV_LOCATION);

    std::vector<float> stored;
    // The mapper is bound to stored: parsing fills the vector through it, and serialising the same
    // mapper at the end writes the changed values.
    const boost::shared_ptr<ObjectMapper> mapper = createUniversalMapper(stored);
    bc::parseMapperFile(fname, mapper, nullptr, true);

    const std::vector<int>& mapping = m_cartoFibersToCurFiberMapping;
    if (stored.empty() || mapping.size() > stored.size())
        QV_THROW(ExRice, saverLogger, IMPROCESS, QString(),
                 QStringLiteral("Cannot save rice calibration: %1 holds %2 gain coefs for a mapping of %3 fibers.")
                     .arg(fname)
                     .arg(stored.size())
                     .arg(mapping.size()),
                 QString());
    // The sign test must come before the cast, since a negative index turned into size_t would
    // become huge and be reported as out of range instead of skipped.
    for (std::size_t k = 0; k < mapping.size(); ++k)
        if (mapping[k] >= 0 && std::size_t(mapping[k]) >= gains.size())
            QV_THROW(ExRice, saverLogger, IMPROCESS, QString(),
                     QStringLiteral("Cannot save rice calibration: fiber %1 maps to fiber %2 of %3 gains.")
                         .arg(k)
                         .arg(mapping[k])
                         .arg(gains.size()),
                     QString());

    // Both medians are fixed before the loop overwrites stored. If either is NaN, every computed
    // value fails the check below and the stored coefficients stay as they were.
    const double ms = usableMedian(stored);
    const double mg = usableMedian(gains);
    for (std::size_t k = 0; k < mapping.size(); ++k) {
        const int i = mapping[k];
        if (i < 0 || !usable(double(gains[std::size_t(i)])))
            continue;
        // A higher gain yields a lower coefficient: with mg = 2, ms = 100 and a gain of 4, the
        // value is 50.
        const float value = float((mg / double(gains[std::size_t(i)])) * ms);
        // Tested after narrowing, because a positive double can become zero or infinite as a
        // float.
        if (usable(double(value)))
            stored[k] = value;
    }

    bc::serializeMapper(fname, mapper);
}

} // namespace qv
