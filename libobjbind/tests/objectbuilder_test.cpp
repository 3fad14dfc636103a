#include <libobjbind/objectbuilder.h>
#include <libobjbind/objectmapper.h>
#include <libobjbind/translatorcmdinterface.h>
#include <libobjbind/universalmapper.h>

#include "cmdrecorder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <vector>

namespace {

using qv::test::CmdRecorder;

// Logs every node operation the builder calls, with the node's tag.
class SpyMapper : public qv::ObjectMapper
{
public:
    SpyMapper(const QString& tag, QStringList* log) : ObjectMapper(tag), _tag(tag), _log(log) {}

    void addSpyChild(const QString& key, boost::shared_ptr<SpyMapper> child) { addMapper(key, child); }

    void selectChildObject(const QString& key) override { _log->append(_tag + ".selectChild(" + key + ")"); }
    boost::shared_ptr<qv::MapperBase> getObject(const QString& key) override
    {
        _log->append(_tag + ".getObject(" + key + ")");
        return ObjectMapper::getObject(key);
    }
    void selectParentObject() override { _log->append(_tag + ".selectParent"); }
    void afterParsing() override { _log->append(_tag + ".afterParsing"); }
    void commitChildObject() override { _log->append(_tag + ".commitChild"); }
    void selectVariable(const QString& key) override
    {
        _log->append(_tag + ".select(" + key + ")");
        ObjectMapper::selectVariable(key);
    }

private:
    QString _tag;
    QStringList* _log;
};

TEST(ObjBuilder, OpensChildrenByPendingKeyAndClosesThemInOrder)
{
    QStringList log;
    int a = 0, x = 0;
    auto root = boost::make_shared<SpyMapper>("root", &log);
    auto child = boost::make_shared<SpyMapper>("child", &log);
    root->addVar("a", a);
    child->addVar("x", x);
    root->addSpyChild("c", child);

    qv::ObjectBuilder b(root);
    b.beginObj();
    b.name("a");
    b.value(int(1));
    b.separate();
    b.name("c");
    b.beginObj();
    b.name("x");
    b.value(int(2));
    b.endObj();
    b.endObj();

    EXPECT_EQ(a, 1);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(log, QStringList({"root.select(a)", "root.selectChild(c)", "root.getObject(c)", "child.select(x)",
                                "child.selectParent", "child.afterParsing", "root.commitChild", "root.selectParent",
                                "root.afterParsing"}));
}

TEST(ObjBuilder, PendingKeyServesSeveralValuesUntilABlockBoundary)
{
    int k = 0;
    auto root = boost::make_shared<qv::ObjectMapper>("root");
    root->addVar("k", k);
    root->addMapper("c", boost::make_shared<qv::ObjectMapper>("child"));

    qv::ObjectBuilder b(root);
    b.beginObj();
    b.name("k");
    b.value(int(1));
    b.value(int(2));
    EXPECT_EQ(k, 2);

    b.name("c");
    b.beginObj();
    try {
        b.value(int(3));
        FAIL() << "a value without key inside the child was accepted";
    } catch (const qv::ExObjMapper& e) {
        EXPECT_EQ(e.getCode(), "OM_SELVAR");
        EXPECT_EQ(e.getMessage(), "Error, cannot select variable [].");
    }
}

TEST(ObjBuilder, ArrayAtTheTopFillsTheRootWithUnnamedValues)
{
    std::vector<float> v;
    auto root = qv::createUniversalMapper<float>(v);
    qv::ObjectBuilder b(root);
    b.beginArray();
    b.reserve(64);
    b.value(int(1));
    b.separate();
    b.value(2.5);
    b.endArray();
    EXPECT_EQ(v, std::vector<float>({1.0f, 2.5f}));
    EXPECT_GE(v.capacity(), 64u);
}

TEST(ObjBuilder, RefusedValueIsReportedWithTheVariableName)
{
    int n = 4;
    float f = 0;
    auto root = boost::make_shared<qv::ObjectMapper>("root");
    root->addVar("n", n);
    root->addVar("f", f);
    qv::ObjectBuilder b(root);
    b.beginObj();
    b.name("f");
    b.value(int(3));
    EXPECT_EQ(f, 3.0f);

    b.name("n");
    try {
        b.value(1.5);
        FAIL() << "a double was stored into an int";
    } catch (const qv::ExObjMapper& e) {
        EXPECT_EQ(e.getCode(), "OB_SETVAL");
        EXPECT_EQ(e.getMessage(), "Error on variable n: Error, type/value mismatch: cannot accept value from a double: "
                                  "probably missing template specialisation for constness and instantiating "
                                  "default implementation.\n");
        EXPECT_EQ(e.getOrigin(), qv::SOFTWARE);
        EXPECT_TRUE(e.getDetails().isEmpty());
        EXPECT_FALSE(e.getLocation().isAvailable());
    }
    EXPECT_EQ(n, 4);
}

TEST(ObjBuilder, UnknownChildPassesTheMapperErrorThrough)
{
    auto root = boost::make_shared<qv::ObjectMapper>("root");
    qv::ObjectBuilder b(root);
    b.beginObj();
    b.name("nope");
    try {
        b.beginObj();
        FAIL();
    } catch (const qv::ExObjMapper& e) {
        EXPECT_EQ(e.getCode(), "OM_GETOBJ");
    }
}

TEST(ObjBuilder, AfterTheRootClosesEndsAreIgnoredAndItemsRefused)
{
    QStringList log;
    int a = 0;
    auto root = boost::make_shared<SpyMapper>("root", &log);
    root->addVar("a", a);
    qv::ObjectBuilder b(root);
    b.beginObj();
    b.endObj();
    b.endObj();
    b.endArray();
    b.reserve(3);
    b.name("a");
    EXPECT_EQ(log, QStringList({"root.selectParent", "root.afterParsing"}));

    try {
        b.value(int(1));
        FAIL();
    } catch (const qv::ExObjMapper& e) {
        EXPECT_EQ(e.getCode(), "OB_CLOSED");
    }
    EXPECT_THROW(b.beginObj(), qv::ExObjMapper);
    EXPECT_EQ(a, 0);
}

TEST(ObjCmdInterface, ChainLinksPassEveryCommandOnInOrder)
{
    CmdRecorder rec;
    qv::TranslatorCmdInterface link(&rec, nullptr, true);
    qv::MapperCmdInterface& cmd = link;
    cmd.beginObj();
    cmd.name("k");
    cmd.value(QString("s"));
    cmd.separate();
    cmd.value(true);
    cmd.value(int(-1));
    cmd.value(7u);
    cmd.value(0.5);
    cmd.value(0.25f);
    cmd.beginArray();
    cmd.reserve(2);
    cmd.endArray();
    cmd.endObj();
    EXPECT_EQ(rec.cmds, QStringList({"beginObj", "name:k", "str:s", "sep", "bool:true", "int:-1", "uint:7",
                                     "double:0.5", "float:0.25", "beginArray", "reserve:2", "endArray", "endObj"}));

    // Without a successor every command is ignored.
    qv::MapperCmdInterface alone;
    alone.beginObj();
    alone.value(1.0);
    alone.endObj();
}

} // namespace
