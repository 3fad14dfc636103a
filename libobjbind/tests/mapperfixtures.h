#ifndef QV_TEST_MAPPERFIXTURES_H
#define QV_TEST_MAPPERFIXTURES_H

// Fixtures shared by the tests of the mapper core and of its two serialisers.

#include <libobjbind/objectmapper.h>
#include <libobjbind/universalmapper.h>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "filesizelimit.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

namespace qv {
namespace test {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct SolverMethod : EnumClass<SolverMethod>
{
    enum Enum
    {
        Lsqr = 0,
        Lsmr = 1
    };
    SolverMethod(Enum e = Lsqr) : EnumClass(e) {}
    static EnumClassNames enumNames() { return {{Lsqr, "Lsqr"}, {Lsmr, "Lsmr"}}; }
};

// A nested record with a float array and every kind of bound field.
struct NestedRecord
{
    int count = 0;
    unsigned flags = 0;
    double scale = 0;
    bool enabled = false;
    SolverMethod solver;
    struct Inner
    {
        float offset = 0;
        std::vector<float> gains;
    } inner;
};

inline boost::shared_ptr<ObjectMapper> mapperOf(NestedRecord& r)
{
    auto m = boost::make_shared<ObjectMapper>("nested");
    m->addVar("count", r.count);
    m->addVar("flags", r.flags);
    m->addVar("scale", r.scale);
    m->addVar("enabled", r.enabled);
    m->addVar("solver", r.solver);
    auto inner = boost::make_shared<ObjectMapper>("inner");
    inner->addVar("offset", r.inner.offset);
    inner->addMapper("gains", createUniversalMapper<float>(r.inner.gains));
    m->addMapper("inner", inner);
    return m;
}

// Values that both forms carry exactly (six significant digits are enough for JSON).
inline NestedRecord sampleRecord()
{
    NestedRecord r;
    r.count = -30000;
    r.flags = 2147483647u;
    r.scale = 0.375;
    r.enabled = true;
    r.solver = SolverMethod(SolverMethod::Lsmr);
    r.inner.offset = -2.5f;
    r.inner.gains = {1.0f, 0.5f, 1.25e-3f, -3.75f, 123456.0f, 7.0e20f};
    return r;
}

inline void expectSameRecord(const NestedRecord& actual, const NestedRecord& expected)
{
    EXPECT_EQ(actual.count, expected.count);
    EXPECT_EQ(actual.flags, expected.flags);
    EXPECT_EQ(actual.scale, expected.scale);
    EXPECT_EQ(actual.enabled, expected.enabled);
    EXPECT_TRUE(actual.solver == expected.solver);
    EXPECT_EQ(actual.solver.toString(), expected.solver.toString());
    EXPECT_EQ(actual.inner.offset, expected.inner.offset);
    EXPECT_EQ(actual.inner.gains, expected.inner.gains);
}

} // namespace test
} // namespace qv

#endif
