#ifndef QV_LIBFIBREGAIN_RICECALIBRATIONSAVER_H
#define QV_LIBFIBREGAIN_RICECALIBRATIONSAVER_H

#include <boost/filesystem/path.hpp>

#include <vector>

namespace qv {

// One value per live fibre, live fibre 0 first.
typedef std::vector<float> VectorizedType;

// Writes new gains back into the stored gain array: a byte-code array of floats with one
// gain coefficient per fibre of the calibration's fibre map ("carto" fibres).
class RiceCalibrationSaver
{
public:
    // mapping[k]: index among the live fibres of carto fibre k, negative when it is not live.
    RiceCalibrationSaver(const boost::filesystem::path& gainCoefsPath, const std::vector<int>& mapping);

    // Sets the stored coefficient of every mapped carto fibre k to mg / gains[mapping[k]] · ms,
    // mg and ms being the medians of the usable (finite, positive) new gains and stored
    // coefficients, then replaces the file. A fibre whose new gain or result is not finite
    // and positive keeps its stored value. Raises qv::ExRice, leaving the file as it was,
    // when the stored array is empty or shorter than the mapping or a mapped index lies
    // outside gains; errors of the byte-code reader and writer pass through (the writer
    // replaces the file only once the whole array is written).
    void saveCalibration(const VectorizedType& gains) const;

private:
    boost::filesystem::path m_gainCoefsPath;
    std::vector<int> m_cartoFibersToCurFiberMapping;
};

} // namespace qv

#endif
