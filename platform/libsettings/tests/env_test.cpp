/*
 * Tests how Env and EnvConfig read environment variables, with set, empty and unset ones told
 * apart. Scoped helpers change a variable for the length of a block, and the last test checks that
 * the former value is back afterwards.
 */
#include <libsettings/env.h>

#include <libsettings/configexception.h>

#include "expectthrown.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {

using qv::test::expectThrown;

TEST(Env, ReadsVariablesAndQVarEmptyWhenUnset)
{
    qv::test::ScopedEnv var("QVLUMORA_DATAPATH", QStringLiteral("/data/root"));
    EXPECT_EQ(qv::Env::getVar("QVLUMORA_DATAPATH"), "/data/root");
    EXPECT_EQ(qv::Env::getQVar("QVLUMORA_DATAPATH"), QStringLiteral("/data/root"));
    EXPECT_EQ(qv::EnvConfig::instance()->getEnv("QVLUMORA_DATAPATH"), "/data/root");
    EXPECT_TRUE(qv::Env::isSet("QVLUMORA_DATAPATH"));
    // For an unset variable getEnv gives an empty string, whereas Env::getVar throws, as the next
    // test shows.
    EXPECT_EQ(qv::EnvConfig::instance()->getEnv("QV_SURELY_NOT_SET_VARIABLE"), "");
    EXPECT_TRUE(qv::Env::getQVar("QV_SURELY_NOT_SET_VARIABLE").isEmpty());
}

TEST(Env, GetVarRaisesForAnUnsetVariableOnly)
{
    expectThrown<qv::ConfigException>(
        [] { qv::Env::getVar("QV_SURELY_NOT_SET_VARIABLE"); },
        {QStringLiteral("ENV_VARIABLE_UNSET"), "Environment variable QV_SURELY_NOT_SET_VARIABLE is not set."});
    // A variable that is set but empty still counts as set, so getVar returns empty text instead
    // of throwing.
    qv::test::ScopedEnv empty("QVLUMORA_DATAPATH", QString());
    EXPECT_EQ(qv::Env::getVar("QVLUMORA_DATAPATH"), "");
}

TEST(Env, TestMainPointsWritableFoldersAtATemporaryFolder)
{
    // Nothing in this test sets these variables; it relies on the environment prepared before it
    // runs.
    const QString write = qv::Env::getQVar("QVLUMORA_WRITE");
    EXPECT_FALSE(write.isEmpty());
    EXPECT_TRUE(write.contains(QStringLiteral("qvtest-")));
    EXPECT_EQ(qv::Env::getVar("TZ"), "UTC");
}

} // namespace

namespace {

TEST(Env, SourceResourcesPointsAtTheShippedResourceFolder)
{
    // The inner block ends the life of resources, so its destructor has run by the time the
    // variable is compared with this value.
    const QString before = qv::Env::getQVar("VOVOVUVU_VIVO");
    {
        qv::test::SourceResources resources;
        const QString vivo = qv::Env::getQVar("VOVOVUVU_VIVO");
        EXPECT_EQ(vivo, qv::test::SourceResources::path());
        // Looks for a real file, since two equal paths would not show that the folder exists.
        EXPECT_TRUE(QFileInfo(vivo + QStringLiteral("/README.md")).isFile()) << vivo.toStdString();
    }
    EXPECT_EQ(qv::Env::getQVar("VOVOVUVU_VIVO"), before);
}

} // namespace
