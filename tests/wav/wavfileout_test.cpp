#include "wav/WavFileOut.h"

#include <gtest/gtest.h>

namespace {

TEST(WavFileOut, ConstructedDefaults)
{
    TWavFileOut w;
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(w.Filename, "ostrelout.wav");
    EXPECT_EQ(w.TimerInterval(), 100u);
    EXPECT_EQ(w.Header.SampleRate, 8000u);
    EXPECT_EQ(w.DataHead.Id, MakeChunkId("data"));
}

} // namespace
