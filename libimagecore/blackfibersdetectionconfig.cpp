/*
 * Gives the black-fibre settings their start values and, on each call, builds a new mapper tying
 * every member to a text key; a setting added to the class needs an addVar line here to be mapped.
 */
#include <libimagecore/blackfibersdetectionconfig.h>

#include <libobjbind/objectmapper.h>

#include <boost/make_shared.hpp>

namespace qv {

BlackFibersDetectionConfig::BlackFibersDetectionConfig()
    : m_sigma1_um(3.0), m_sigma2_um(25.0), m_delta1(0.8), m_delta2(0.9)
{}

boost::shared_ptr<ObjectMapper> BlackFibersDetectionConfig::getMapper()
{
    boost::shared_ptr<ObjectMapper> mapper = boost::make_shared<ObjectMapper>(QStringLiteral("blackfibersdetection"));
    mapper->addVar<double>(QStringLiteral("sigma1_um"), m_sigma1_um);
    mapper->addVar<double>(QStringLiteral("sigma2_um"), m_sigma2_um);
    mapper->addVar<double>(QStringLiteral("delta1"), m_delta1);
    mapper->addVar<double>(QStringLiteral("delta2"), m_delta2);
    return mapper;
}

} // namespace qv
