#ifndef QV_LIBPROBEFIT_EOCUCFG_H
#define QV_LIBPROBEFIT_EOCUCFG_H

#include <libsettings/baseconfig.h>

#include <QString>
#include <map>

// The acquisition unit's control parameters, in the order of its inquiry table. The first
// sixty also have a configured value; the last four are inquiry entries only.
#define QV_EOCU_VALUE_PARAMETERS(X)                                                                                    \
    X(lpwr)                                                                                                            \
    X(lpd) X(lasen) X(lasmode) X(sdly) X(indt) X(egain) X(eoffs) X(clampen) X(blkstp) X(blkhpd) X(hzamp) X(veamp)      \
        X(vpoffs) X(vstart) X(vtotal) X(hstart) X(imasize) X(htotal) X(status) X(inttp) X(ambtp) X(rst) X(sn_high)     \
            X(sn_low) X(mcu_vers) X(fpga_vers) X(csu_vers) X(lbeu_vers) X(iso_start) X(iso_control) X(xperiod)         \
                X(sctrl) X(sbuffer) X(sbsize) X(pixendian) X(ps2input) X(maskdly) X(maskpw) X(maskmode)                \
                    X(sysparamctrl) X(ibuttonctrl) X(ibuttonromh) X(ibuttonroml) X(maskctrl) X(vstopctrl) X(gpioctrl)  \
                        X(xpermode) X(maxxper) X(intxper) X(maskmemacc) X(sysparamacc) X(ibuttonacc) X(ristart)        \
                            X(vsize) X(rdstart) X(rinumber) X(ridivisor) X(vstart2) X(rampmode)
#define QV_EOCU_INQUIRY_PARAMETERS(X) QV_EOCU_VALUE_PARAMETERS(X) X(initialize) X(diraddr) X(dirdata) X(vendorname)

namespace qv {

// The entries of a table record under their names with their own type, beside the untyped
// children of BaseConfig. Never owns the entries, which are members of the record.
template <class T>
class IndexedChildMap
{
public:
    IndexedChildMap() = default;
    virtual ~IndexedChildMap() = default;

    std::map<QString, T*> _indexedChildMap;
};

// Configured value of one control parameter.
class EocuCfg : public BaseConfig
{
public:
    EocuCfg();
    ~EocuCfg() override;

    int _value_confv;
    int _defaultValue_confv;
};

// Inquiry description of one control parameter; offinq and offstat are hexadecimal and
// have no default.
class EocuControlConfig : public BaseConfig
{
public:
    EocuControlConfig();
    ~EocuControlConfig() override;

    int _value_present;
    int _defaultValue_present;
    unsigned int _value_offinq;
    unsigned int _defaultValue_offinq;
    unsigned int _value_offstat;
    unsigned int _defaultValue_offstat;
    int _value_sbyte;
    int _defaultValue_sbyte;
    int _value_reado;
    int _defaultValue_reado;
    int _value_writeo;
    int _defaultValue_writeo;
    int _value_minv;
    int _defaultValue_minv;
    int _value_maxv;
    int _defaultValue_maxv;
    int _value_dynamic;
    int _defaultValue_dynamic;
    int _value_shift;
    int _defaultValue_shift;
    int _value_simu;
    int _defaultValue_simu;
};

// The sixty configured values, registered and indexed in ascending name order.
class EocuCfgValues : public BaseConfig, public IndexedChildMap<EocuCfg>
{
public:
    EocuCfgValues();
    ~EocuCfgValues() override;

#define QV_EOCU_DECLARE_ENTRY(name) EocuCfg name;
    QV_EOCU_VALUE_PARAMETERS(QV_EOCU_DECLARE_ENTRY)
#undef QV_EOCU_DECLARE_ENTRY
};

} // namespace qv

#endif
