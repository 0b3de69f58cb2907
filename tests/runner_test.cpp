// The runner every saver test goes through: the saver's state lives in the process, so a
// second run in one process must stop the test rather than run on what the first left.
#include "support/saver_run.h"

#include <gtest/gtest.h>

TEST(RunnerDeathTest, SecondRunInOneProcessAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            run_saver({0});
            run_saver({0});
        },
        "run_saver called twice in one process");
}
