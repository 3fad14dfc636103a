#ifndef QV_BLACKFIBERSDETECTIONCONFIG_H
#define QV_BLACKFIBERSDETECTIONCONFIG_H

#include <boost/shared_ptr.hpp>

namespace qv {

class ObjectMapper;

// Settings of the black-fibre detection, read and written through the object mapper
// (keys "sigma1_um", "sigma2_um", "delta1", "delta2"). The _um values are lengths in
// micrometres.
class BlackFibersDetectionConfig
{
public:
    BlackFibersDetectionConfig();

    // A new mapper (type tag "blackfibersdetection") bound to this record's members; the
    // record must outlive it.
    boost::shared_ptr<ObjectMapper> getMapper();

    double m_sigma1_um;
    double m_sigma2_um;
    double m_delta1;
    double m_delta2;
};

} // namespace qv

#endif
