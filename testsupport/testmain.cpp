// Shared main of the test programs: fixed time zone, non-interactive dialogs,
// writable folders in a temporary folder, seeded random generators.
#include "testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("QV_NONINTERACTIVE", "1", 1);
    std::srand(12345);
    ::testing::InitGoogleTest(&argc, argv);
    qv::test::WritableFolders folders;
    return RUN_ALL_TESTS();
}
