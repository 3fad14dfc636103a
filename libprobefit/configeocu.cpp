/*
 * Builds the table that ties the key names of a configuration file to the members of the
 * ConfigEocu tree. Each constructor registers the keys of its own section through the two macros,
 * handing over member addresses, followed by any nested sections. Members are constructed before
 * the body of their owner's constructor runs, so a nested section already holds its keys when its
 * owner registers it. No file is read here; values arrive later, when a parser works on the
 * registered tree.
 */
#include <libprobefit/configeocu.h>

// Registers a key with its default, the default stored first.
#define QV_KEY_DEFAULT(name, value)                                                                                    \
    _defaultValue_##name = value;                                                                                      \
    registerVar(QStringLiteral(#name), &_value_##name, &_defaultValue_##name)
// Registers a key without default: zero and not set until a file gives it.
#define QV_KEY_NO_DEFAULT(name) registerVar(QStringLiteral(#name), &_value_##name, nullptr)

namespace qv {

// Only the four delays have a default, so for the other six keys isSet() can tell a key the file
// left out from one given as 0 or empty.
ConfigEocu::Laser::Laser()
{
    QV_KEY_NO_DEFAULT(type);
    QV_KEY_NO_DEFAULT(wavelength);
    QV_KEY_NO_DEFAULT(max_power);
    QV_KEY_NO_DEFAULT(real_max_power_mw);
    QV_KEY_DEFAULT(on_delay_ms, 0);
    QV_KEY_DEFAULT(first_on_delay_ms, 0);
    QV_KEY_DEFAULT(setpower_acq_delay_ms, 0);
    QV_KEY_DEFAULT(setpower_delay_ms, 0);
    QV_KEY_NO_DEFAULT(lbeu_pulse_mode);
    QV_KEY_NO_DEFAULT(lbeu_power_control);
}

ConfigEocu::Laser::~Laser() = default;

ConfigEocu::Lut16::Lut16()
{
    QV_KEY_DEFAULT(crop_min, 0);
    // 65535, the largest unsigned 16-bit value; with crop_min at 0 the default range spans all
    // 16-bit levels.
    QV_KEY_DEFAULT(crop_max, 0xFFFF);
    QV_KEY_DEFAULT(windowing_centering_min_coeff, 0.0f);
    QV_KEY_DEFAULT(windowing_centering_max_coeff, 1.0f);
    QV_KEY_DEFAULT(windowing_background_min_coeff, 0.0f);
    QV_KEY_DEFAULT(windowing_background_max_coeff, 1.0f);
    QV_KEY_DEFAULT(windowing_calib_min_coeff, 0.0f);
    QV_KEY_DEFAULT(windowing_calib_max_coeff, 1.0f);
    QV_KEY_DEFAULT(windowing_acq_min_coeff, 0.0f);
    QV_KEY_DEFAULT(windowing_acq_max_coeff, 1.0f);
}

ConfigEocu::Lut16::~Lut16() = default;

ConfigEocu::Options::Options()
{
    QV_KEY_DEFAULT(sync_ttl_output, 0);
    QV_KEY_DEFAULT(sync_ttl_output_gate_mode, 0);
    QV_KEY_DEFAULT(embedded_spectrometer, 0);
    QV_KEY_DEFAULT(ibutton, 1);
    QV_KEY_DEFAULT(linescan, 1);
    QV_KEY_DEFAULT(internal_temperature_probe, 1);
}

ConfigEocu::Options::~Options() = default;

ConfigEocu::EocuCharacteristics::HyperScan::HyperScan()
{
    QV_KEY_NO_DEFAULT(optimized);
    QV_KEY_NO_DEFAULT(vstart);
    QV_KEY_NO_DEFAULT(nb_lines_wait_list);
    QV_KEY_NO_DEFAULT(veamp_correction_list);
}

ConfigEocu::EocuCharacteristics::HyperScan::~HyperScan() = default;

ConfigEocu::EocuCharacteristics::EocuCharacteristics()
{
    // The three inttp defaults stand in the order 100 < 380 < 550, but nothing here enforces that
    // order on values from a file.
    QV_KEY_DEFAULT(eocu_max_recommended_inttp, 380);
    QV_KEY_DEFAULT(eocu_min_hardware_integrity_inttp, 100);
    QV_KEY_DEFAULT(eocu_max_hardware_integrity_inttp, 550);
    QV_KEY_DEFAULT(min_scanning_width_mu, 50.0f);
    QV_KEY_NO_DEFAULT(m_h);
    QV_KEY_NO_DEFAULT(p_h);
    QV_KEY_NO_DEFAULT(m_v);
    QV_KEY_NO_DEFAULT(p_v);
    // These two stay without a default because DistoMgr asks isSet() for both before using them;
    // when one is missing it turns to the distortion movie instead.
    QV_KEY_NO_DEFAULT(sinus_disto_t0);
    QV_KEY_NO_DEFAULT(sinus_disto_t1);
    QV_KEY_NO_DEFAULT(vposition_cst);
    QV_KEY_NO_DEFAULT(veamp_to_vpoffs_cst);
    QV_KEY_NO_DEFAULT(vpoffs_cst);
    QV_KEY_NO_DEFAULT(black_level);
    QV_KEY_DEFAULT(vpoffs_adder_cst, 1.0f);
    QV_KEY_DEFAULT(scanning_direction, 0);
    QV_KEY_DEFAULT(adjusted_for_polished_probes, false);
    registerChildConfig(QStringLiteral("hyperscan"), &hyperscan);
}

ConfigEocu::EocuCharacteristics::~EocuCharacteristics() = default;

ConfigEocu::EocuSetting::EocuSetting()
{
    registerChildConfig(QStringLiteral("eocu_inquire"), &eocu_inquire);
    registerChildConfig(QStringLiteral("eocu_cfg_values"), &eocu_cfg_values);
}

ConfigEocu::EocuSetting::~EocuSetting() = default;

ConfigEocu::ConfigEocu()
{
    // DistoMgr takes the last nine characters of this value to name the movie file.
    QV_KEY_NO_DEFAULT(eocu_uid);
    QV_KEY_NO_DEFAULT(eocu_zrv_id);
    QV_KEY_NO_DEFAULT(product_type);
    QV_KEY_NO_DEFAULT(effective_product_type);
    QV_KEY_NO_DEFAULT(product_name);
    QV_KEY_NO_DEFAULT(imaging_mode);
    QV_KEY_NO_DEFAULT(probe_map_type);
    registerChildConfig(QStringLiteral("laser"), &laser);
    registerChildConfig(QStringLiteral("lut16"), &lut16);
    registerChildConfig(QStringLiteral("options"), &options);
    registerChildConfig(QStringLiteral("eocu_characteristics"), &eocu_characteristics);
    registerChildConfig(QStringLiteral("eocu_setting"), &eocu_setting);
}

ConfigEocu::~ConfigEocu() = default;

} // namespace qv

#undef QV_KEY_DEFAULT
#undef QV_KEY_NO_DEFAULT
