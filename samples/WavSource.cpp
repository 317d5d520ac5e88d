#include "samples/WavSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

TWavSource::TWavSource(TWavFileIn &WavIn)
    : WavIn(WavIn)
{
    BeginJob();
}

void TWavSource::BeginJob()
{
    std::optional<uint64_t> frames;
    if (WavIn.BlockAlign() > 0) {
        // What the file holds: a capture cut short holds less than its head says.
        const uint64_t present
                = WavIn.FileBytes() > WavIn.DataStart() ? WavIn.FileBytes() - WavIn.DataStart() : 0;
        frames = std::min<uint64_t>(WavIn.DataHead().Size, present) / WavIn.BlockAlign();
    }
    SetWavFormat(WavIn.SampleRate(), WavIn.Channels(), WavIn.BlockAlign(), WavIn.FormatTag(),
                 WavIn.BitsPerSample(), WavIn.BlockFrames(), frames, WavIn.Buffer().data());
}

int64_t TWavSource::ReadBlock()
{
    if (FFinal < 0)
        return FFinal;
    const uint32_t n = WavIn.ReadBlock();
    if (n == 0 && WavIn.ReadError() != 0) {
        FError = WavIn.ReadError() == ESTALE ? "the file became shorter while it was read"
                                             : std::strerror(WavIn.ReadError());
        FFinal = ReadFailed;
        return ReadFailed;
    }
    if (BlockAlign() > 0)
        FFramesRead += n / BlockAlign();
    return n;
}

bool TWavSource::SeekFrame(uint64_t Frame)
{
    if (FFinal < 0 || BlockAlign() == 0) {
        FError = "the input cannot be read any more";
        return false;
    }
    const uint64_t frame = std::min<uint64_t>(Frame, FrameCount().value_or(0));
    if (!WavIn.SeekData(frame * BlockAlign())) {
        FError = "the input cannot be read from any position";
        return false;
    }
    Restart(frame);
    return true;
}
