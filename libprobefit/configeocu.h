/*
 * Declares the acquisition unit's configuration as a tree of sections, each a BaseConfig with
 * public members. A key becomes a value member and a default member, and the constructors register
 * the value, plus the default where there is one, under the key's name. A reader such as DistoMgr
 * therefore parses first, asks isSet() by name and then reads the _value_ member directly. Nested
 * sections are held by value and registered by address, so a ConfigEocu has to stay alive and in
 * place while a parser works on it.
 */
#ifndef QV_LIBPROBEFIT_CONFIGEOCU_H
#define QV_LIBPROBEFIT_CONFIGEOCU_H

#include <libprobefit/eocucfg.h>
#include <libprobefit/eocuinquire.h>
#include <libsettings/baseconfig.h>

#include <QString>

// The value and default members of one key, both zero until registration.
#define QV_CONFIGEOCU_KEY(type, name)                                                                                  \
    type _value_##name {};                                                                                             \
    type _defaultValue_##name {};

namespace qv {

// The acquisition unit's configuration file, section "eocu". Built afresh for each load;
// keys without a default read zero and count as not set until a file gives them. Members
// are public: the loader reads them directly after parsing.
class ConfigEocu : public BaseConfig
{
public:
    class Laser : public BaseConfig
    {
    public:
        Laser();
        ~Laser() override;

        // Becomes the members _value_type and _defaultValue_type, semicolons included. A key added
        // to a section also needs its registration line in that section's constructor, under the
        // same name, or it stays at zero whatever the file says.
        QV_CONFIGEOCU_KEY(QString, type)
        QV_CONFIGEOCU_KEY(float, wavelength)
        QV_CONFIGEOCU_KEY(float, max_power)
        QV_CONFIGEOCU_KEY(float, real_max_power_mw)
        QV_CONFIGEOCU_KEY(int, on_delay_ms)
        QV_CONFIGEOCU_KEY(int, first_on_delay_ms)
        QV_CONFIGEOCU_KEY(int, setpower_acq_delay_ms)
        QV_CONFIGEOCU_KEY(int, setpower_delay_ms)
        QV_CONFIGEOCU_KEY(int, lbeu_pulse_mode)
        QV_CONFIGEOCU_KEY(int, lbeu_power_control)
    };

    // Holds four min and max coefficient pairs beside the crop bounds. The defaults run from 0 to
    // 1 for each pair; no check here keeps a min below its max.
    class Lut16 : public BaseConfig
    {
    public:
        Lut16();
        ~Lut16() override;

        QV_CONFIGEOCU_KEY(int, crop_min)
        QV_CONFIGEOCU_KEY(int, crop_max)
        QV_CONFIGEOCU_KEY(float, windowing_centering_min_coeff)
        QV_CONFIGEOCU_KEY(float, windowing_centering_max_coeff)
        QV_CONFIGEOCU_KEY(float, windowing_background_min_coeff)
        QV_CONFIGEOCU_KEY(float, windowing_background_max_coeff)
        QV_CONFIGEOCU_KEY(float, windowing_calib_min_coeff)
        QV_CONFIGEOCU_KEY(float, windowing_calib_max_coeff)
        QV_CONFIGEOCU_KEY(float, windowing_acq_min_coeff)
        QV_CONFIGEOCU_KEY(float, windowing_acq_max_coeff)
    };

    // The switches are int, not bool, so the members can also hold values other than 0 and 1.
    class Options : public BaseConfig
    {
    public:
        Options();
        ~Options() override;

        QV_CONFIGEOCU_KEY(int, sync_ttl_output)
        QV_CONFIGEOCU_KEY(int, sync_ttl_output_gate_mode)
        QV_CONFIGEOCU_KEY(int, embedded_spectrometer)
        QV_CONFIGEOCU_KEY(int, ibutton)
        QV_CONFIGEOCU_KEY(int, linescan)
        QV_CONFIGEOCU_KEY(int, internal_temperature_probe)
    };

    class EocuCharacteristics : public BaseConfig
    {
    public:
        // The two list keys are kept as text.
        class HyperScan : public BaseConfig
        {
        public:
            HyperScan();
            ~HyperScan() override;

            // No key of this section has a default, so each one can be recognised as missing.
            QV_CONFIGEOCU_KEY(int, optimized)
            QV_CONFIGEOCU_KEY(int, vstart)
            QV_CONFIGEOCU_KEY(QString, nb_lines_wait_list)
            QV_CONFIGEOCU_KEY(QString, veamp_correction_list)
        };

        EocuCharacteristics();
        ~EocuCharacteristics() override;

        QV_CONFIGEOCU_KEY(int, eocu_max_recommended_inttp)
        QV_CONFIGEOCU_KEY(int, eocu_min_hardware_integrity_inttp)
        QV_CONFIGEOCU_KEY(int, eocu_max_hardware_integrity_inttp)
        QV_CONFIGEOCU_KEY(float, min_scanning_width_mu)
        QV_CONFIGEOCU_KEY(float, m_h)
        QV_CONFIGEOCU_KEY(float, p_h)
        QV_CONFIGEOCU_KEY(float, m_v)
        QV_CONFIGEOCU_KEY(float, p_v)
        // Scan angles at the first and last column, radians.
        QV_CONFIGEOCU_KEY(float, sinus_disto_t0)
        QV_CONFIGEOCU_KEY(float, sinus_disto_t1)
        QV_CONFIGEOCU_KEY(float, vposition_cst)
        QV_CONFIGEOCU_KEY(float, veamp_to_vpoffs_cst)
        QV_CONFIGEOCU_KEY(float, vpoffs_cst)
        QV_CONFIGEOCU_KEY(float, black_level)
        QV_CONFIGEOCU_KEY(float, vpoffs_adder_cst)
        QV_CONFIGEOCU_KEY(int, scanning_direction)
        QV_CONFIGEOCU_KEY(bool, adjusted_for_polished_probes)
        HyperScan hyperscan;
    };

    // Has no keys of its own; it only groups two sections whose types come from their own headers.
    class EocuSetting : public BaseConfig
    {
    public:
        EocuSetting();
        ~EocuSetting() override;

        EocuInquire eocu_inquire;
        EocuCfgValues eocu_cfg_values;
    };

    ConfigEocu();
    ~ConfigEocu() override;

    QV_CONFIGEOCU_KEY(QString, eocu_uid)
    QV_CONFIGEOCU_KEY(QString, eocu_zrv_id)
    QV_CONFIGEOCU_KEY(QString, product_type)
    QV_CONFIGEOCU_KEY(QString, effective_product_type)
    QV_CONFIGEOCU_KEY(QString, product_name)
    QV_CONFIGEOCU_KEY(QString, imaging_mode)
    QV_CONFIGEOCU_KEY(QString, probe_map_type)
    Laser laser;
    // Each section is registered under its member name and is destroyed together with its owner.
    Lut16 lut16;
    Options options;
    EocuCharacteristics eocu_characteristics;
    EocuSetting eocu_setting;
};

} // namespace qv

#undef QV_CONFIGEOCU_KEY

#endif
