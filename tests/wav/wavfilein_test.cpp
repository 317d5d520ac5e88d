#include "wav/WavFileIn.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(WavHeader, StoreAndLoadAreLittleEndianFieldByField)
{
    TWavHeader h;
    h.RiffId = MakeChunkId("RIFF");
    h.RiffSize = 0x04030201;
    h.WaveId = MakeChunkId("WAVE");
    h.FmtId = MakeChunkId("fmt ");
    h.FmtSize = 18;
    h.FormatTag = 3;
    h.Channels = 2;
    h.SampleRate = 44100;
    h.ByteRate = 352800;
    h.BlockAlign = 8;
    h.BitsPerSample = 32;
    uint8_t Raw[TWavHeader::Bytes];
    h.Store(Raw);
    const uint8_t Expected[TWavHeader::Bytes]
            = {'R',  'I',  'F', 'F', 0x01, 0x02, 0x03, 0x04, 'W', 'A', 'V', 'E',
               'f',  'm',  't', ' ', 18,   0,    0,    0,    3,   0,   2,   0,
               0x44, 0xAC, 0,   0,   0x20, 0x62, 0x05, 0,    8,   0,   32,  0};
    EXPECT_EQ(0, std::memcmp(Raw, Expected, sizeof Raw));
    EXPECT_EQ(TWavHeader::Load(Raw), h);
}

} // namespace
