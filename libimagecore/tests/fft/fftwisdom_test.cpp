/*
 * Checks that the wisdom store does not exist until instance() is first called, that a second call
 * returns the same object, and that load() throws for none of the unreadable paths tried.
 */
#include <libimagecore/fftwisdom.h>

#include "testenv.h"

#include <gtest/gtest.h>

namespace {

TEST(FFTWisdom, OneStoreAndLoadingNeverFails)
{
    // Must run before anything in the process calls instance().
    EXPECT_FALSE(qv::FFTWisdom::exists());
    qv::FFTWisdom* first = qv::FFTWisdom::instance();
    EXPECT_TRUE(qv::FFTWisdom::exists());
    EXPECT_EQ(qv::FFTWisdom::instance(), first);

    qv::test::WritableFolders folders;
    const QByteArray missing = (folders.write() + QString::fromLatin1("/fftw_wisdom")).toLocal8Bit();
    EXPECT_NO_THROW(first->load(missing.constData()));
    EXPECT_NO_THROW(first->load("/nonexistent/folder/fftw_wisdom"));
    EXPECT_NO_THROW(first->load(""));
}

} // namespace
