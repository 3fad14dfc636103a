/*
 * Checks the tree of settings that describes a unit: its defaults, the order and lookup of its
 * children, and what a partly filled file does to it. Nodes are reached by path and keys are
 * compared in their text form together with their set flag, while some checks read the typed
 * members to show that both views share one value. The two large tables for configured values and
 * inquiries use many of the same names, so their order, index and independence are tested
 * separately.
 */
#include <libprobefit/configeocu.h>

#include "testenv.h"

#include <libsettings/configparser.h>

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <iterator>

namespace {

// One expected key: where it is, how it reads as text and whether it counts as set.
struct KeyCase
{
    const char* path; // node below the record, "" for the record itself
    const char* key;
    const char* text; // the key's text form
    // A key with a default counts as set in a fresh record too, so true does not mean that a file
    // supplied it.
    bool set;
};

// Looks up each case from `root`, with slashes in the path leading to deeper nodes. A failed
// ASSERT leaves this helper and skips the remaining cases, but the calling test carries on.
void expectKeys(qv::BaseConfig& root, const std::vector<KeyCase>& cases)
{
    for (const KeyCase& c : cases) {
        // Names the node and key in failure messages, which would otherwise all point at the same
        // lines.
        SCOPED_TRACE(testing::Message() << c.path << "/" << c.key);
        qv::BaseConfig* node = root.findPathChild(QString::fromLatin1(c.path));
        ASSERT_NE(node, nullptr);
        QString text;
        ASSERT_TRUE(node->getAsString(QString::fromLatin1(c.key), text));
        // The comparison is on exact text, so the format matters: floating-point values carry six
        // decimals and the inquiry offsets read as hexadecimal with 0x.
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        EXPECT_EQ(node->isSet(QString::fromLatin1(c.key)), c.set);
    }
}

TEST(ConfigEocu, FreshRecordHoldsTheDefaults)
{
    qv::ConfigEocu record;
    // A key without a default still reads as zero or empty text, so its value alone cannot show
    // that it is missing. black_level and windowing_centering_min_coeff both read 0.000000, but
    // just the second is set.
    expectKeys(record, {
                           {"", "eocu_uid", "", false},
                           {"", "probe_map_type", "", false},
                           {"laser", "type", "", false},
                           {"laser", "wavelength", "0.000000", false},
                           {"laser", "on_delay_ms", "0", true},
                           {"laser", "setpower_delay_ms", "0", true},
                           {"laser", "lbeu_power_control", "0", false},
                           {"lut16", "crop_min", "0", true},
                           {"lut16", "crop_max", "65535", true},
                           {"lut16", "windowing_centering_min_coeff", "0.000000", true},
                           {"lut16", "windowing_acq_max_coeff", "1.000000", true},
                           {"options", "sync_ttl_output", "0", true},
                           {"options", "ibutton", "1", true},
                           {"options", "linescan", "1", true},
                           {"options", "internal_temperature_probe", "1", true},
                           {"eocu_characteristics", "eocu_max_recommended_inttp", "380", true},
                           {"eocu_characteristics", "eocu_min_hardware_integrity_inttp", "100", true},
                           {"eocu_characteristics", "eocu_max_hardware_integrity_inttp", "550", true},
                           {"eocu_characteristics", "min_scanning_width_mu", "50.000000", true},
                           {"eocu_characteristics", "m_h", "0.000000", false},
                           {"eocu_characteristics", "sinus_disto_t0", "0.000000", false},
                           {"eocu_characteristics", "sinus_disto_t1", "0.000000", false},
                           {"eocu_characteristics", "black_level", "0.000000", false},
                           {"eocu_characteristics", "vpoffs_adder_cst", "1.000000", true},
                           {"eocu_characteristics", "scanning_direction", "0", true},
                           {"eocu_characteristics", "adjusted_for_polished_probes", "false", true},
                           {"eocu_characteristics/hyperscan", "optimized", "0", false},
                           {"eocu_characteristics/hyperscan", "vstart", "0", false},
                           {"eocu_characteristics/hyperscan", "nb_lines_wait_list", "", false},
                           {"eocu_setting/eocu_cfg_values/lasen", "confv", "0", true},
                           {"eocu_setting/eocu_inquire/lasen", "present", "0", true},
                           {"eocu_setting/eocu_inquire/lasen", "offinq", "0x0", false},
                           {"eocu_setting/eocu_inquire/vendorname", "offstat", "0x0", false},
                           {"eocu_setting/eocu_inquire/vendorname", "sbyte", "4", true},
                           {"eocu_setting/eocu_inquire/lpwr", "simu", "0", true},
                       });
    // The typed members have to agree with the text forms checked above.
    EXPECT_EQ(record.lut16._value_crop_max, 65535);
    EXPECT_EQ(record.eocu_characteristics._value_sinus_disto_t0, 0.0f);

    // Children are listed in the order of their registration, which is not alphabetical: lut16 and
    // options come before eocu_characteristics.
    const QStringList children {"laser", "lut16", "options", "eocu_characteristics", "eocu_setting"};
    ASSERT_EQ(record.childCount(), children.size());
    for (int i = 0; i < record.childCount(); ++i)
        EXPECT_EQ(record.childName(i), children[i]);
    // Inquiries are registered ahead of the configured values.
    EXPECT_EQ(record.eocu_setting.childName(0), QStringLiteral("eocu_inquire"));
    EXPECT_EQ(record.eocu_setting.childName(1), QStringLiteral("eocu_cfg_values"));
}

// The index is a map sorted by name, so its first and last entries are the smallest and largest
// names, whatever the order in which children were registered.
TEST(EocuTables, IndexesHoldTheirNamesInCodePointOrder)
{
    qv::EocuCfgValues values;
    qv::EocuInquire inquire;
    ASSERT_EQ(values._indexedChildMap.size(), 60u);
    ASSERT_EQ(inquire._indexedChildMap.size(), 64u);
    EXPECT_EQ(values._indexedChildMap.begin()->first, QStringLiteral("ambtp"));
    EXPECT_EQ(inquire._indexedChildMap.begin()->first, QStringLiteral("ambtp"));
    EXPECT_EQ(std::prev(values._indexedChildMap.end())->first, QStringLiteral("xpermode"));
    EXPECT_EQ(std::prev(inquire._indexedChildMap.end())->first, QStringLiteral("xpermode"));

    // The inquiry table has four names more than the value table, 64 against 60, and initialize is
    // one of them.
    EXPECT_EQ(values._indexedChildMap.count(QStringLiteral("initialize")), 0u);
    ASSERT_EQ(inquire._indexedChildMap.count(QStringLiteral("initialize")), 1u);
    // The index stores the address of the member itself, so a lookup by name reaches the same
    // object as direct access.
    EXPECT_EQ(inquire._indexedChildMap.at(QStringLiteral("initialize")), &inquire.initialize);

    // Every value name has an inquiry entry; the index points at the typed members.
    for (const auto& entry : values._indexedChildMap) {
        // Together with the sizes above this makes the value names a true subset of the inquiry
        // names.
        EXPECT_EQ(inquire._indexedChildMap.count(entry.first), 1u) << entry.first.toStdString();
        EXPECT_EQ(values.child(entry.first), entry.second);
    }
    EXPECT_EQ(values._indexedChildMap.at(QStringLiteral("lasen")), &values.lasen);
}

// Registration order is what childName(i) exposes, and the two tables differ in it.
TEST(EocuTables, ChildrenAreRegisteredInTheTablesOrders)
{
    qv::EocuCfgValues values;
    qv::EocuInquire inquire;
    ASSERT_EQ(values.childCount(), 60);
    ASSERT_EQ(inquire.childCount(), 64);
    // Values by name, inquiries in the unit's own order.
    for (int i = 1; i < values.childCount(); ++i)
        EXPECT_LT(values.childName(i - 1), values.childName(i));
    const QStringList inquiryStart {"lpwr", "lpd", "lasen", "lasmode", "sdly"};
    for (int i = 0; i < inquiryStart.size(); ++i)
        EXPECT_EQ(inquire.childName(i), inquiryStart[i]);
    const QStringList inquiryEnd {"rampmode", "initialize", "diraddr", "dirdata", "vendorname"};
    for (int i = 0; i < inquiryEnd.size(); ++i)
        EXPECT_EQ(inquire.childName(59 + i), inquiryEnd[i]);
}

// lasen exists once as a configured value and once as an inquiry. Writing through one must not
// show up in the other, nor in a neighbour such as lpwr.
TEST(EocuTables, SameNameIsTwoNodes)
{
    qv::ConfigEocu record;
    qv::EocuCfg& value = record.eocu_setting.eocu_cfg_values.lasen;
    qv::EocuControlConfig& inquiry = record.eocu_setting.eocu_inquire.lasen;
    // The two nodes have different types, so their addresses are compared through the common base
    // class.
    EXPECT_NE(static_cast<qv::BaseConfig*>(&value), static_cast<qv::BaseConfig*>(&inquiry));
    // Setting by key name must reach the typed member, as the next line reads it directly.
    ASSERT_TRUE(value.set(QStringLiteral("confv"), 7));
    EXPECT_EQ(value._value_confv, 7);
    // confv is a key of the value node alone. The inquiry node must not know it, which shows that
    // the nodes differ in their keys and not just in their address.
    EXPECT_FALSE(inquiry.hasProperty(QStringLiteral("confv")));
    ASSERT_TRUE(inquiry.set(QStringLiteral("present"), 1));
    EXPECT_EQ(inquiry._value_present, 1);
    EXPECT_EQ(record.eocu_setting.eocu_cfg_values.lpwr._value_confv, 0);
    EXPECT_EQ(record.eocu_setting.eocu_inquire.lpwr._value_present, 0);
}

TEST(ConfigEocu, PartialFileLeavesTheRestAtDefaults)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("unit.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Touches a few keys at several depths and leaves out their siblings, so each node mixes given
    // and untouched keys. offinq is written as 1f, without a prefix.
    file.write("<configuration><eocu>\n"
               "  <eocu_uid>ab12345cdefg</eocu_uid>\n"
               "  <lut16><crop_max>4095</crop_max><windowing_acq_min_coeff>0.25</windowing_acq_min_coeff></lut16>\n"
               "  <eocu_characteristics><sinus_disto_t0>-0.5</sinus_disto_t0>\n"
               "    <hyperscan><nb_lines_wait_list>1,2,3</nb_lines_wait_list></hyperscan>\n"
               "  </eocu_characteristics>\n"
               "  <eocu_setting>\n"
               "    <eocu_inquire><lasen><offinq>1f</offinq></lasen></eocu_inquire>\n"
               "    <eocu_cfg_values><lasen><confv>3</confv></lasen></eocu_cfg_values>\n"
               "  </eocu_setting>\n"
               "</eocu></configuration>\n");
    // Closing flushes the buffered text, so the parser, which opens the file by path, finds all of
    // it.
    file.close();

    qv::BaseConfig root;
    qv::ConfigEocu record;
    // The registered name has to match the element below configuration. The tree refers to
    // `record` by address, so it must stay alive while the parser fills it.
    root.registerChildConfig(QStringLiteral("eocu"), &record);
    qv::ConfigParser(&root).parse(path);

    EXPECT_EQ(record._value_eocu_uid, QStringLiteral("ab12345cdefg"));
    // Given keys show the file's values and are set. Untouched ones stay as in a fresh record:
    // crop_min keeps its default and counts as set, while sinus_disto_t1 has none and stays unset.
    expectKeys(record, {
                           {"", "eocu_uid", "ab12345cdefg", true},
                           {"", "eocu_zrv_id", "", false},
                           {"lut16", "crop_max", "4095", true},
                           {"lut16", "crop_min", "0", true},
                           {"lut16", "windowing_acq_min_coeff", "0.250000", true},
                           {"lut16", "windowing_acq_max_coeff", "1.000000", true},
                           {"lut16", "windowing_calib_min_coeff", "0.000000", true},
                           {"lut16", "windowing_calib_max_coeff", "1.000000", true},
                           {"eocu_characteristics", "sinus_disto_t0", "-0.500000", true},
                           {"eocu_characteristics", "sinus_disto_t1", "0.000000", false},
                           {"eocu_characteristics/hyperscan", "nb_lines_wait_list", "1,2,3", true},
                           {"eocu_setting/eocu_inquire/lasen", "offinq", "0x1f", true},
                           {"eocu_setting/eocu_inquire/lasen", "offstat", "0x0", false},
                           {"eocu_setting/eocu_cfg_values/lasen", "confv", "3", true},
                           {"eocu_setting/eocu_cfg_values/lpwr", "confv", "0", true},
                       });
    // The text 1f was read as hexadecimal, which makes 31.
    EXPECT_EQ(record.eocu_setting.eocu_inquire.lasen._value_offinq, 0x1fu);
}

} // namespace
