// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private temporary folder and whole-file reads and writes.

#include "support/LittleEndian.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testkit {

Bytes ReadFile(const std::filesystem::path &Path);
// False when the file could not be written in full.
bool WriteFile(const std::filesystem::path &Path, const Bytes &Content);

// A fresh folder under the system's temporary folder, removed with its
// contents. Path() is empty when the folder could not be made.
class TTempDir
{
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir &) = delete;
    TTempDir &operator=(const TTempDir &) = delete;

    std::string operator/(const std::string &Name) const { return (Dir / Name).string(); }
    const std::filesystem::path &Path() const { return Dir; }

private:
    std::filesystem::path Dir;
};

// A test with its own folder.
class TempDirTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(Dir.empty()); }

    std::string Path(const std::string &Name) const { return Temp / Name; }

    // Writes Content to the file Name in the folder and returns its path.
    std::string Write(const std::string &Name, const Bytes &Content) const
    {
        const std::string path = Path(Name);
        EXPECT_TRUE(WriteFile(path, Content)) << path;
        return path;
    }

    static Bytes Read(const std::string &Path) { return ReadFile(Path); }

    TTempDir Temp;
    const std::filesystem::path Dir = Temp.Path();
};

} // namespace testkit
