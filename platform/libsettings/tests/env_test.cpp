#include <libsettings/env.h>

#include <libsettings/configexception.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {

TEST(Env, ReadsVariablesAndQVarEmptyWhenUnset)
{
    qv::test::ScopedEnv var("QVLUMORA_DATAPATH", QStringLiteral("/data/root"));
    EXPECT_EQ(qv::Env::getVar("QVLUMORA_DATAPATH"), "/data/root");
    EXPECT_EQ(qv::Env::getQVar("QVLUMORA_DATAPATH"), QStringLiteral("/data/root"));
    EXPECT_EQ(qv::EnvConfig::instance()->getEnv("QVLUMORA_DATAPATH"), "/data/root");
    EXPECT_TRUE(qv::Env::isSet("QVLUMORA_DATAPATH"));
    EXPECT_EQ(qv::EnvConfig::instance()->getEnv("QV_SURELY_NOT_SET_VARIABLE"), "");
    EXPECT_TRUE(qv::Env::getQVar("QV_SURELY_NOT_SET_VARIABLE").isEmpty());
}

TEST(Env, GetVarRaisesForAnUnsetVariableOnly)
{
    qv::LogCapture capture;
    try {
        qv::Env::getVar("QV_SURELY_NOT_SET_VARIABLE");
        FAIL() << "no exception";
    } catch (const qv::ConfigException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("ENV_VARIABLE_UNSET"));
        EXPECT_TRUE(e.getMessage().contains(QStringLiteral("QV_SURELY_NOT_SET_VARIABLE")));
    }
    EXPECT_EQ(capture.withCode(QStringLiteral("ENV_VARIABLE_UNSET")).size(), 1u);
    qv::test::ScopedEnv empty("QVLUMORA_DATAPATH", QString());
    EXPECT_EQ(qv::Env::getVar("QVLUMORA_DATAPATH"), "");
}

TEST(Env, TestMainPointsWritableFoldersAtATemporaryFolder)
{
    const QString write = qv::Env::getQVar("QVLUMORA_WRITE");
    EXPECT_FALSE(write.isEmpty());
    EXPECT_TRUE(write.contains(QStringLiteral("qvtest-")));
    EXPECT_EQ(qv::Env::getVar("TZ"), "UTC");
}

} // namespace

namespace {

TEST(Env, SourceResourcesPointsAtTheShippedResourceFolder)
{
    const QString before = qv::Env::getQVar("VOVOVUVU_VIVO");
    {
        qv::test::SourceResources resources;
        const QString vivo = qv::Env::getQVar("VOVOVUVU_VIVO");
        EXPECT_EQ(vivo, qv::test::SourceResources::path());
        EXPECT_TRUE(QFileInfo(vivo + QStringLiteral("/README.md")).isFile()) << vivo.toStdString();
    }
    EXPECT_EQ(qv::Env::getQVar("VOVOVUVU_VIVO"), before);
}

} // namespace
