/*
 * Checks that the mosaicing thread limit is 2 by default and in the shipped files, and that a
 * value in a file replaces it. Values from files are read through loadedMosaicingLimit, which
 * parses into a ConfigMosaicing registered under a root node.
 */
#include <libtilemergeui/configmosaicing.h>

#include <libsettings/configparser.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Parses a file as the wizards do: the record is the child "mosaicing" of a root node.
int loadedMosaicingLimit(const QString& path)
{
    qv::ConfigMosaicing config;
    qv::BaseConfig root;
    // The child has to be registered before the parse, since its name ties the mosaicing element
    // to config.
    root.registerChildConfig(QStringLiteral("mosaicing"), &config);
    qv::ConfigParser(&root).parse(path);
    EXPECT_TRUE(config.checkAllPropInit());
    return config._value_thread_pool_category_limit_mosaicing;
}

TEST(ConfigMosaicing, DefaultsToTwoTasks)
{
    qv::ConfigMosaicing config;
    EXPECT_EQ(config._value_thread_pool_category_limit_mosaicing, 2);
    EXPECT_EQ(config._defaultValue_thread_pool_category_limit_mosaicing, 2);
    // Starts at 0 so that a get that wrote nothing would show.
    int value = 0;
    ASSERT_TRUE(config.get(QStringLiteral("thread_pool_category_limit_mosaicing"), value));
    EXPECT_EQ(value, 2);
}

TEST(ConfigMosaicing, ShippedFilesHoldTheDefault)
{
    for (const char* file :
         {"/etc/config/plugins/aftermerge/mosaicing.xml", "/etc/config/plugins/spanmerge/mosaicing.xml"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(loadedMosaicingLimit(qv::test::SourceResources::path() + QString::fromLatin1(file)), 2);
    }
}

TEST(ConfigMosaicing, FileValueReplacesTheDefault)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("mosaicing.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<configuration><mosaicing><thread_pool_category_limit_mosaicing>5"
            "</thread_pool_category_limit_mosaicing></mosaicing></configuration>");
    // Closing flushes the text to disk before the parser opens the file.
    f.close();
    EXPECT_EQ(loadedMosaicingLimit(path), 5);
}

} // namespace
