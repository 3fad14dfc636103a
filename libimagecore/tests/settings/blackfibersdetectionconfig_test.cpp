/*
 * Checks one settings record from three sides: the commands its mapper emits when serialised,
 * access to single members by key, and a round trip through a JSON file. All of them go through
 * getMapper(), so a renamed, reordered or unbound key shows up here. Members are read directly
 * after a write through the mapper, which shows that it works on the record itself.
 */
#include <libimagecore/blackfibersdetectionconfig.h>

#include <libmapjson/jsonparser.h>
#include <libmapjson/jsonserialize.h>
#include <libobjbind/objectmapper.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QFile>

#include <limits>

namespace {

// Records every command a mapper sends.
class Recorder : public qv::MapperCmdInterface
{
public:
    void beginObj() override { text += "{"; }
    void endObj() override { text += "}"; }
    void beginArray() override { text += "["; }
    void endArray() override { text += "]"; }
    void reserve(unsigned int) override {}
    void name(const QString& key) override { text += key + ":"; }
    void separate() override { text += ","; }
    void value(const QString& v) override { text += v; }
    void value(const bool& v) override { text += v ? "true" : "false"; }
    void value(const int& v) override { text += QString::number(v); }
    void value(const unsigned int& v) override { text += QString::number(v); }
    void value(const double& v) override { text += QString::number(v); }
    void value(const float& v) override { text += QString::number(v); }
    QString text;
};

// Runs f and returns the code of the Ex it throws. An empty string also stands for "nothing
// thrown", so compare with non-empty codes; exceptions of other types pass on to the test runner.
template <class Ex, class F>
QString codeOf(F&& f)
{
    try {
        f();
    } catch (const Ex& e) {
        return e.getCode();
    }
    return QString();
}

TEST(BlackFibersDetectionConfig, FreshRecordSerialisesItsDefaultsInKeyOrder)
{
    qv::BlackFibersDetectionConfig c;
    Recorder r;
    c.getMapper()->serialize(r);
    // QString::number prints a double with up to six significant digits and no trailing zeros, so
    // 3.0 appears as 3.
    EXPECT_EQ(r.text, QStringLiteral("{delta1:0.8,delta2:0.9,sigma1_um:3,sigma2_um:25}"));
}

TEST(BlackFibersDetectionConfig, KeysAreBoundToTheMembers)
{
    qv::BlackFibersDetectionConfig c;
    auto m = c.getMapper();
    m->selectVariable(QStringLiteral("sigma1_um"));
    m->setValue(4);
    EXPECT_EQ(c.m_sigma1_um, 4.0);
    // This value does not fit an int but is exact in a double, so a detour through int would show.
    m->setValue(std::numeric_limits<unsigned int>::max());
    EXPECT_EQ(c.m_sigma1_um, 4294967295.0);
    m->selectVariable(QStringLiteral("delta2"));
    m->setValue(0.25f);
    EXPECT_EQ(c.m_delta2, 0.25);

    m->selectVariable(QStringLiteral("delta1"));
    // A refused value must leave the member as it was, hence the check for 0.8 afterwards.
    EXPECT_EQ(codeOf<qv::ExObjMapper>([&] { m->setValue(true); }), QStringLiteral("VWB_OP"));
    EXPECT_EQ(c.m_delta1, 0.8);
    EXPECT_EQ(codeOf<qv::ExObjMapper>([&] { m->selectVariable(QStringLiteral("delta3")); }),
              QStringLiteral("OM_SELVAR"));
    EXPECT_EQ(codeOf<qv::ExObjMapper>([&] { m->getObject(QStringLiteral("delta1")); }), QStringLiteral("OM_GETOBJ"));
}

TEST(BlackFibersDetectionConfig, JsonFileListsTheKeysInOrderAndReadsBackEqual)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("blackfibers.json"));
    qv::BlackFibersDetectionConfig written;
    // None of the four values equals its default, so a key lost on the way is noticed, and all are
    // exact in binary, which permits EXPECT_EQ.
    written.m_sigma1_um = 2.5;
    written.m_sigma2_um = 40.0;
    written.m_delta1 = 0.75;
    written.m_delta2 = 0.125;
    qv::json::serializeMapper(path, written.getMapper());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const int d1 = text.indexOf("\"delta1\""), d2 = text.indexOf("\"delta2\"");
    const int s1 = text.indexOf("\"sigma1_um\""), s2 = text.indexOf("\"sigma2_um\"");
    // indexOf gives -1 for a missing key; d1 >= 0 plus the rising chain therefore proves the other
    // three present too.
    EXPECT_TRUE(d1 >= 0 && d1 < d2 && d2 < s1 && s1 < s2) << text.constData();

    qv::BlackFibersDetectionConfig read;
    qv::json::parseMapperFile(path, read.getMapper(), true);
    EXPECT_EQ(read.m_sigma1_um, written.m_sigma1_um);
    EXPECT_EQ(read.m_sigma2_um, written.m_sigma2_um);
    EXPECT_EQ(read.m_delta1, written.m_delta1);
    EXPECT_EQ(read.m_delta2, written.m_delta2);
}

} // namespace
