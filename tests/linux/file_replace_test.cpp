// Replacing the settings file where the X11 cases cannot easily reach: what lies at the
// end of the links is replaced only when it is a regular file (never a FIFO or a device a
// link points at), and a loop of links is a failure that names the path, not a hang.
#include "linux/file_replace.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

class FileReplace : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/linux_file_replace_test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        for (const char* name : {"settings", "fifo", "a", "b"})
            unlink((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }
    // What is left in the directory besides `expected` (a temporary file, say), as names.
    std::string others(std::initializer_list<const char*> expected) const
    {
        std::string seen;
        for (const std::string& name : listing())
            if (std::find_if(expected.begin(), expected.end(), [&](const char* e) { return name == e; })
                == expected.end())
                seen += name + " ";
        return seen;
    }
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (const dirent* entry = readdir(d))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    names.push_back(entry->d_name);
            closedir(d);
        }
        return names;
    }
    std::string dir;
};

TEST_F(FileReplace, AFifoAtTheEndOfTheLinkIsLeftAloneAndTheSaveFails)
{
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", (dir + "/settings").c_str()), 0);
    std::string failure;
    EXPECT_FALSE(replace_file(dir + "/settings", "circle_cl=1\n", &failure));
    EXPECT_EQ(failure, dir + "/fifo: not a regular file, left as it is");
    struct stat status { };
    ASSERT_EQ(lstat((dir + "/fifo").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ASSERT_EQ(lstat((dir + "/settings").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(others({"fifo", "settings"}), "");
}

TEST_F(FileReplace, ALoopOfLinksFailsNamingThePath)
{
    ASSERT_EQ(symlink("a", (dir + "/settings").c_str()), 0);
    ASSERT_EQ(symlink("b", (dir + "/a").c_str()), 0);
    ASSERT_EQ(symlink("a", (dir + "/b").c_str()), 0);
    std::string failure;
    EXPECT_FALSE(replace_file(dir + "/settings", "circle_cl=1\n", &failure));
    EXPECT_EQ(failure, dir + "/settings: Too many levels of symbolic links");
    EXPECT_EQ(others({"settings", "a", "b"}), "");
}

} // namespace
