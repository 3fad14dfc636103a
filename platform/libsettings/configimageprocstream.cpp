/*
 * Binds each image-processing setting by name to a value member and a default member, and hangs
 * five member records under the outer one as the tree that ConfigParser walks.
 */
#include <libsettings/configimageprocstream.h>

namespace qv {

// The token serves as member suffix and as key text: fovsug yields _value_fovsug and "fovsug", so
// renaming a member also renames its key in files.
#define QV_IPS_KEY(key, value)                                                                                         \
    _defaultValue_##key = value;                                                                                       \
    registerVar(QStringLiteral(#key), &_value_##key, &_defaultValue_##key)

ConfigFovXSize::ConfigFovXSize()
{
    QV_IPS_KEY(fovsug, 500);
    QV_IPS_KEY(fovmax640, 600);
    QV_IPS_KEY(fovmax900, 600);
    QV_IPS_KEY(fovfull, 700);
    QV_IPS_KEY(fovmini, 400);
}

ConfigFovXSize::~ConfigFovXSize() = default;

ConfigIpsMoslp::ConfigIpsMoslp()
{
    QV_IPS_KEY(voronoi_reconstruction, 0);
    QV_IPS_KEY(output_sigma_filter, 0.5f);
}

ConfigIpsMoslp::~ConfigIpsMoslp() = default;

ConfigIpsGaussShep::ConfigIpsGaussShep() { QV_IPS_KEY(output_sigma_filter, 0.5f); }

ConfigIpsGaussShep::~ConfigIpsGaussShep() = default;

ConfigImageProcStream::ConfigImageProcStream()
{
    QV_IPS_KEY(distorsion_correction, 1);
    QV_IPS_KEY(masking, 1);
    QV_IPS_KEY(smart_size, 1);
    QV_IPS_KEY(reconstruction_method, 3);
    QV_IPS_KEY(mask_level, 0);
    QV_IPS_KEY(nbpix_per_fiber, 3.5f);
    registerChildConfig(QStringLiteral("fov_xsize"), &fov_xsize);
    registerChildConfig(QStringLiteral("moslp"), &moslp);
    registerChildConfig(QStringLiteral("gaussshep"), &gaussshep);
    // delaunay and bspline are registered too, so that an empty element of that name is found as a
    // child and not refused as an unknown key.
    registerChildConfig(QStringLiteral("delaunay"), &delaunay);
    registerChildConfig(QStringLiteral("bspline"), &bspline);
}

#undef QV_IPS_KEY

ConfigImageProcStream::~ConfigImageProcStream() = default;

} // namespace qv
