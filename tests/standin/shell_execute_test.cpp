// The stand-in's shell: every ShellExecuteW call recorded with its arguments, and the
// injected failure.
#include "standin_fixture.h"

namespace {

TEST_F(StandinTest, ShellCallsAreRecordedAndCanFail)
{
    EXPECT_EQ(ShellExecuteW(nullptr, L"Open", L"https://example.com/", nullptr, nullptr, SW_SHOW),
        reinterpret_cast<HINSTANCE>(42));
    standin::fail_shell_execute(true);
    EXPECT_EQ(ShellExecuteW(nullptr, L"Open", L"x", L"-p", nullptr, SW_SHOW), reinterpret_cast<HINSTANCE>(2));
    ASSERT_EQ(standin::shell_calls().size(), 2u);
    const standin::ShellCall& c = standin::shell_calls()[0];
    EXPECT_EQ(c.verb, L"Open");
    EXPECT_EQ(c.file, L"https://example.com/");
    EXPECT_TRUE(c.parameters_null);
    EXPECT_TRUE(c.directory_null);
    EXPECT_EQ(c.show, SW_SHOW);
    EXPECT_FALSE(standin::shell_calls()[1].parameters_null);
}

} // namespace
