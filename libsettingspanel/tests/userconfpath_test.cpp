/*
 * Checks the three path functions against one table of names, with the writable folder set to
 * "/w": the folder text is built for refused names too, while file() gives a path for the usable
 * ones and an empty text for the others.
 */
#include <libsettingspanel/userconfpath.h>

#include "testenv.h"

#include <gtest/gtest.h>

namespace {

TEST(UserConfPath, OneFolderNamePerUserAndRefusedNamesGiveNoFile)
{
    qv::test::ScopedEnv write("QVLUMORA_WRITE", QStringLiteral("/w"));
    struct Case
    {
        QString name;
        QString folder;
        bool usable;
    };
    // Refusal goes by whole names and single characters, not by dots as such: "a.b" and "...x"
    // pass, ".." and "../x" do not. The empty name passes and stands for "userconf/" itself.
    const Case cases[] = {
        {QStringLiteral("alice"), QStringLiteral("/w/userconf/alice/"), true},
        {QStringLiteral("a.b"), QStringLiteral("/w/userconf/a.b/"), true},
        {QStringLiteral("...x"), QStringLiteral("/w/userconf/...x/"), true},
        {QString(), QStringLiteral("/w/userconf/"), true},
        {QStringLiteral(".."), QStringLiteral("/w/userconf/../"), false},
        {QStringLiteral("."), QStringLiteral("/w/userconf/./"), false},
        {QStringLiteral("../x"), QStringLiteral("/w/userconf/../x/"), false},
        {QStringLiteral("a/b"), QStringLiteral("/w/userconf/a/b/"), false},
        {QStringLiteral("a\\b"), QStringLiteral("/w/userconf/a\\b/"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
         QStringLiteral("/w/userconf/a") + QChar(0) + QStringLiteral("b/"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(qv::UserConfPath::folder(c.name), c.folder);
        EXPECT_EQ(qv::UserConfPath::isUsableName(c.name), c.usable);
        EXPECT_EQ(qv::UserConfPath::file(c.name, QStringLiteral("layout.ini")),
                  c.usable ? c.folder + QStringLiteral("layout.ini") : QString());
    }
}

} // namespace
