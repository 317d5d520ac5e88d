// SPDX-License-Identifier: GPL-3.0-or-later
// What a sound file's head claims against what the file holds, read from the
// file itself: the facts the libsndfile source judges its reads by.
#include "sndfile/DataExtent.h"

#include "sndfile/SoundFixture.h"
#include "support/TempDir.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

namespace {

using namespace testkit;

Bytes Le64(uint64_t Value)
{
    Bytes out;
    PutLe(out, uint32_t(Value), 4);
    PutLe(out, uint32_t(Value >> 32), 4);
    return out;
}

// A W64 chunk: GUID (the four characters and the suffix W64 ids share), the
// size counting its 24-byte head (or Size when given), the body padded to 8.
Bytes W64Chunk(const char *Id, const Bytes &Body, std::optional<uint64_t> Size = {})
{
    Bytes out = AsBytes(Id);
    Append(out, {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
    Append(out, Le64(Size.value_or(24 + Body.size())));
    Append(out, Body);
    out.resize(out.size() + (-out.size() & 7), 0);
    return out;
}

Bytes W64(const std::vector<Bytes> &Chunks)
{
    Bytes body;
    for (const Bytes &chunk : Chunks)
        Append(body, chunk);
    Bytes out = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    Append(out, Le64(40 + body.size()));
    Append(out,
           {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB,
            0x8A});
    Append(out, body);
    return out;
}

TEST(DataExtent, W64ChunksAndTheirSizes)
{
    TTempDir dir;
    const Bytes fmt = W64Chunk("fmt ", Slice(FmtChunk({}), 8));
    struct Case
    {
        const char *What;
        Bytes File;
        bool Known;
        std::optional<uint64_t> Claimed;
        uint64_t Held, Unclaimed;
    } cases[] = {
            {"whole", W64({fmt, W64Chunk("data", Pattern(400))}), true, 400, 400, 0},
            {"a data size that says too little",
             W64({fmt, W64Chunk("data", Pattern(400), 24 + 100)}), true, 100, 100, 300},
            {"a chunk after the data",
             W64({fmt, W64Chunk("data", Pattern(400)), W64Chunk("LIST", Pattern(10))}), true, 400,
             400, 0},
            // Found by pair_fuzz: a step of 2^64 - 1 wrapped to none and the
            // walk never ended.
            {"a chunk size that would wrap the walk",
             W64({fmt, W64Chunk("fact", Pattern(8), UINT64_MAX), W64Chunk("data", Pattern(400))}),
             false,
             {},
             0,
             0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(WriteFile(dir / "in.w64", c.File));
        const TDataExtent extent = ProbeDataExtent(dir / "in.w64", 4);
        EXPECT_EQ(extent.Known(), c.Known);
        if (!c.Known)
            continue;
        ASSERT_TRUE(extent.Bytes);
        EXPECT_FALSE(extent.Frames);
        EXPECT_EQ(extent.Bytes->Claimed, c.Claimed);
        EXPECT_EQ(extent.Bytes->Held, c.Held);
        EXPECT_EQ(extent.Bytes->Unclaimed, c.Unclaimed);
    }
}

// A FLAC's head counts frames; its last block, found from the end of the
// file, says how many the file holds.
TEST(DataExtent, FlacFramesFromItsLastBlock)
{
    TTempDir dir;
    const uint32_t frames = 10000; // blocks of 4096: the last one holds 1808
    ASSERT_TRUE(soundfixture::WriteWithLibsndfile(
            dir / "whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, TSampleEncoding::S16, 44100,
            soundfixture::Signal(TSampleEncoding::S16, frames, 44100)));
    const Bytes whole = ReadFile(dir / "whole.flac");
    Bytes tagged = whole;
    Append(tagged, AsBytes("TAG"));
    tagged.resize(tagged.size() + 125, ' ');
    struct Case
    {
        const char *What;
        Bytes File;
        uint64_t Held;
        std::optional<uint64_t> LastBlockStartFrame;
    } cases[] = {
            {"whole", whole, frames, {}},
            {"cut inside its last block", Slice(whole, 0, whole.size() - 10), 8192, 8192},
            {"an ID3v1 tag appended", tagged, frames, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(WriteFile(dir / "in.flac", c.File));
        const TDataExtent extent = ProbeDataExtent(dir / "in.flac", 4);
        ASSERT_TRUE(extent.Frames);
        EXPECT_FALSE(extent.Bytes);
        EXPECT_EQ(extent.Frames->Claimed, frames);
        EXPECT_EQ(extent.Frames->Held, c.Held);
        EXPECT_EQ(extent.LastBlockStartFrame, c.LastBlockStartFrame);
        EXPECT_EQ(extent.Frames->Unclaimed, 0u);
    }
}

} // namespace
