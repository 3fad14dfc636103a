#ifndef QV_TEST_EXPECTFAILURE_H
#define QV_TEST_EXPECTFAILURE_H

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <functional>

namespace qv {
namespace test {

// Expects call to throw an exception of the common family carrying code, logged first.
inline void expectFailure(const std::function<void()>& call, const char* code)
{
    LogCapture capture;
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << code;
    } catch (const BaseException& e) {
        EXPECT_EQ(e.getCode(), QLatin1String(code)) << e.getMessage().toStdString();
        EXPECT_TRUE(capture.contains(QLatin1String(code))) << code << " was not logged";
    }
}

} // namespace test
} // namespace qv

#endif
