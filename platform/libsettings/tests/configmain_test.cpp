/*
 * Loads the main section from the shipped file and from a written one, and reads both keys back
 * through the accessors. Local managers are used, so the process-wide one is not touched.
 */
#include <libsettings/configmgr.h>

#include "testenv.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfigMain, ShippedMainSectionLeavesBothKeysEmpty)
{
    qv::ConfigMgr mgr;
    // Starts from a non-empty value, so the empty result below must come from the load and not
    // from the constructor.
    mgr.configMain().set(QStringLiteral("default_user_roles"), QStringLiteral("admin"));
    ASSERT_EQ(mgr.child(QStringLiteral("main")), &mgr.configMain());
    mgr.load(QStringLiteral("main"), qv::test::SourceResources::path() + QStringLiteral("/etc/config/qvmain.xml"));
    EXPECT_TRUE(mgr.configMain().usersKeyFile().isEmpty());
    EXPECT_TRUE(mgr.configMain().defaultUserRoles().isEmpty());
    EXPECT_TRUE(mgr.configMain().checkAllPropInit());
}

TEST(ConfigMain, KeysReadFromAMainSection)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("main.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<configuration><main><users_key_file>/etc/qv/users.key</users_key_file>"
            "<default_user_roles>zrv,dev</default_user_roles></main></configuration>");
    // Flushes the text to disk before the manager opens the path.
    f.close();
    qv::ConfigMgr mgr;
    mgr.load(QStringLiteral("main"), path);
    EXPECT_EQ(mgr.configMain().usersKeyFile(), QStringLiteral("/etc/qv/users.key"));
    EXPECT_EQ(mgr.configMain().defaultUserRoles(), QStringLiteral("zrv,dev"));
}

} // namespace
