// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Sound files made by sox and flac once for the batch tests, and a test
// folder to lay them out in.

#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace testkit {

// The bytes of a short stereo tone in each container the tools read, by
// extension: ".wav", ".aiff", ".w64" from sox, ".flac" from flac, and
// ".rf64", ".bw64" heads built here (sox writes neither).
class TBatchMaterial
{
public:
    static const Bytes &Of(const std::string &Extension)
    {
        static const std::map<std::string, Bytes> files = Make();
        const auto found = files.find(Extension);
        EXPECT_NE(found, files.end()) << "no material " << Extension;
        static const Bytes none;
        return found == files.end() ? none : found->second;
    }

private:
    static std::map<std::string, Bytes> Make()
    {
        TTempDir dir;
        std::map<std::string, Bytes> files;
        const TProgramResult tone = RunProgram(SOX_PATH, dir,
                                               {"-n", "-r", "44100", "-c", "2", "-b", "16",
                                                "tone.wav", "synth", "0.05", "sine", "440"});
        EXPECT_EQ(tone.Status, 0) << "sox at " << SOX_PATH << ": " << tone.Err;
        for (const char *ext : {".aiff", ".w64"}) {
            const TProgramResult r
                    = RunProgram(SOX_PATH, dir, {"tone.wav", std::string("tone") + ext});
            EXPECT_EQ(r.Status, 0) << r.Err;
        }
        const TProgramResult flac
                = RunProgram(FLAC_PATH, dir, {"-s", "-f", "-o", "tone.flac", "tone.wav"});
        EXPECT_EQ(flac.Status, 0) << "flac at " << FLAC_PATH << ": " << flac.Err;
        for (const char *ext : {".wav", ".aiff", ".w64", ".flac"})
            files[ext] = ReadFile(dir / (std::string("tone") + ext));
        const Bytes fmt = FmtChunk({});
        Bytes ds64 = Chunk("ds64", Bytes(28, 0));
        files[".rf64"] = Riff({ds64, fmt, Chunk("data", Bytes(16, 0))}, 0xFFFFFFFF, "RF64");
        files[".bw64"] = Riff({ds64, fmt, Chunk("data", Bytes(16, 0))}, 0xFFFFFFFF, "BW64");
        return files;
    }
};

// A test folder where files are laid out by their relative paths.
class BatchTest : public TempDirTest
{
protected:
    // Writes Content at Relative under the folder, making its folders.
    std::string Put(const std::string &Relative, const Bytes &Content) const
    {
        const std::filesystem::path path = Dir / Relative;
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(WriteFile(path, Content)) << path;
        return path.string();
    }
    std::string Put(const std::string &Relative, const std::string &Text) const
    {
        return Put(Relative, AsBytes(Text));
    }
    // A sound file of the container Extension names.
    std::string PutSound(const std::string &Relative, const std::string &Extension) const
    {
        return Put(Relative, TBatchMaterial::Of(Extension));
    }
    std::string Mkdir(const std::string &Relative) const
    {
        std::filesystem::create_directories(Dir / Relative);
        return (Dir / Relative).string();
    }
};

} // namespace testkit
