// A directory of its own for each test case's files: made fresh under gtest's temporary
// directory, so parallel cases and earlier runs never share a name, and removed with
// everything in it when the case ends.
#pragma once

#include <filesystem>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
