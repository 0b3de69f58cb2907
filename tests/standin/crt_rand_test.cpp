// The stand-in's random source: the Windows C runtime's sequence from its unseeded state,
// and the scripted values tests put in front of it.
#include "standin_fixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <iterator>

namespace {

TEST_F(StandinTest, RandFollowsTheWindowsRuntimeSequenceFromStateOne)
{
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(rand(), expected[i]) << "draw " << i;
    EXPECT_EQ(standin::rand_calls(), 10u);
}

TEST_F(StandinTest, ScriptedRandValuesComeFirstThenTheSequenceResumes)
{
    EXPECT_EQ(rand(), 41);
    standin::script_rand({0, 32767, 7});
    EXPECT_EQ(rand(), 0);
    EXPECT_EQ(rand(), 32767);
    EXPECT_EQ(rand(), 7);
    EXPECT_EQ(rand(), 18467);
    EXPECT_EQ(standin::rand_calls(), 5u);
}

// What a shared library such as Mesa calls when it calls rand: glibc's own, found by the
// dynamic linker. After srand(1) glibc's generator starts 1804289383, 846930886; the
// saver's sequence is not touched by those draws, and does not leak into them.
TEST_F(StandinTest, RandOfSharedLibrariesIsGlibcsAndLeavesTheSaversSequenceAlone)
{
    using Rand = int (*)();
    const Rand library_rand = reinterpret_cast<Rand>(dlsym(RTLD_DEFAULT, "rand"));
    ASSERT_NE(library_rand, nullptr);
    std::srand(1);
    EXPECT_EQ(library_rand(), 1804289383);
    EXPECT_EQ(rand(), 41);
    EXPECT_EQ(library_rand(), 846930886);
    EXPECT_EQ(rand(), 18467);
    EXPECT_EQ(standin::rand_calls(), 2u);
}

TEST_F(StandinTest, RandStaysInRangeOverALongRun)
{
    for (int i = 0; i < 100000; ++i) {
        const int v = rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

} // namespace
