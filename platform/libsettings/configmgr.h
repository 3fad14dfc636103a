#ifndef QV_CONFIGMGR_H
#define QV_CONFIGMGR_H

#include <libbasics/singleton.h>
#include <libsettings/baseconfig.h>
#include <libsettings/configacquisition.h>
#include <libsettings/configapplication.h>
#include <libsettings/configcalibcentering.h>
#include <libsettings/configcalibration.h>
#include <libsettings/configimageprocstream.h>
#include <libsettings/configmain.h>
#include <libsettings/configopticalmodels.h>
#include <libsettings/configviewer.h>

#include <QString>

namespace qv {

// The process-wide configuration (SimpleSingleton<ConfigMgr>::instance()): one typed
// record per section, each a member of the manager registered as a child under the
// section's name in the constructor. Sections are read directly; load and save run
// before the readers start (no lock).
class ConfigMgr : public BaseConfig, public SimpleSingleton<ConfigMgr>
{
public:
    ConfigMgr();
    ~ConfigMgr() override;

    // Fills the section's record from the file's element of that name (ConfigParser).
    // An unknown section raises "CONFIG_UNKNOWN_SECTION"; file failures as the parser's.
    void load(const QString& section, const QString& file);
    // Writes the section's record into the file (replaced atomically).
    void save(const QString& section, const QString& file);

    // Section "calibration": fibre detector settings.
    ConfigCalibration calibration;

    // Section "calibcentering": bundle bounding-box filter settings.
    ConfigCalibCentering calibcentering;

    // Section "ips": display reconstruction settings.
    ConfigImageProcStream ips;

    // Section "opticalmodel": per-fibre correction settings of the optical models.
    ConfigOpticalModels opticalmodel;

    // Section "acquisition": settings of processed frames.
    ConfigAcquisition acquisition;

    // Section "main".
    ConfigMain& configMain() { return _main; }

    // Section "config_application".
    ConfigApplication configApplication;
    // Viewer sections "rendertoggle", "image_viewer", "lumauto", "user_pref", "prod_pref".
    ConfigRenderToggle renderToggle;
    ConfigImageViewer imageViewer;
    ConfigLumAuto lumAuto;
    ConfigUserPref userPref;
    ConfigProdPref prodPref;

private:
    ConfigMain _main;
    BaseConfig* _section(const QString& section) const;
};

} // namespace qv

#endif
