// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/PairSource.h"

#include <algorithm>
#include <cstring>

namespace {

// Name of an encoding as the mismatch messages show it, taken from RawEncodingName.
std::string EncodingName(TSampleEncoding Encoding)
{
    return RawEncodingName(Encoding);
}

} // namespace

TPairSource::TPairSource(std::unique_ptr<TSampleSource> LeftSource,
                         std::unique_ptr<TSampleSource> RightSource, std::string LeftName,
                         std::string RightName)
{
    Left.Source = std::move(LeftSource);
    Right.Source = std::move(RightSource);
    Left.Name = std::move(LeftName);
    Right.Name = std::move(RightName);
    // Both sources must be non-null here, since they are dereferenced without a check.
    const TSampleSource &l = *Left.Source;
    const TSampleSource &r = *Right.Source;
    // The checks run in this order and only the first difference found is reported. Lengths are
    // compared only when both sides know theirs, so a pipe paired with a file is never a length
    // mismatch.
    if (l.Channels() != 1 || r.Channels() != 1)
        FMismatch = "both files must be mono (" + std::to_string(l.Channels()) + " and "
                + std::to_string(r.Channels()) + " channels)";
    else if (l.SampleRate() != r.SampleRate())
        FMismatch = "the sample rates differ (" + std::to_string(l.SampleRate()) + " Hz and "
                + std::to_string(r.SampleRate()) + " Hz)";
    else if (l.Format().Encoding != r.Format().Encoding)
        FMismatch = "the sample formats differ (" + EncodingName(l.Format().Encoding) + " and "
                + EncodingName(r.Format().Encoding) + ")";
    else if (l.FrameCount() && r.FrameCount() && *l.FrameCount() != *r.FrameCount())
        FMismatch = "the lengths differ (" + std::to_string(*l.FrameCount()) + " and "
                + std::to_string(*r.FrameCount()) + " frames)";
    // A pair that cannot be paired gets no format at all, and the rest of the constructor is
    // skipped.
    if (!FMismatch.empty()) {
        ClearFormat();
        return;
    }
    // A length known by either side is the pair's length: for example, a pipe on the left and a
    // 1000-frame file on the right give 1000 frames.
    std::optional<uint64_t> frames = l.FrameCount();
    if (!frames)
        frames = r.FrameCount();
    SetFormat(l.SampleRate(), {l.Format().Encoding, 2}, frames);
}

// Stores the text and makes Result the final result, so every later ReadBlock returns it again
// through the FFinal check.
int64_t TPairSource::Fail(int64_t Result, std::string Text)
{
    FError = std::move(Text);
    FFinal = Result;
    return Result;
}

// Frames count whole samples of Side, so a trailing part of a sample stays pending. The two
// sources may deliver blocks of any size; what goes beyond Frames is kept for the next call.
int64_t TPairSource::Fill(TSide &Side, size_t Frames)
{
    const uint32_t sampleBytes = SampleBytes(Format().Encoding);
    // Bytes handed out by the previous ReadBlock are dropped only now, so the pointers taken in
    // ReadBlock stay valid until then and Pending never grows beyond about a block plus one source
    // block.
    if (Side.Start > 0) {
        Side.Pending.erase(Side.Pending.begin(), Side.Pending.begin() + long(Side.Start));
        Side.Start = 0;
    }
    while (!Side.Ended && Side.FramesPending(sampleBytes) < Frames) {
        const int64_t n = Side.Source->ReadBlock();
        // Any negative result of a side is passed on unchanged (ReadCutFrame included), with that
        // side's dropped bytes and its name in the text.
        if (n < 0) {
            FDroppedBytes = Side.Source->DroppedBytes();
            return Fail(n, Side.Name + ": " + Side.Source->ErrorText());
        }
        if (n == ReadEnd) {
            Side.Ended = true;
            break;
        }
        const uint8_t *bytes = Side.Source->Buffer();
        Side.Pending.insert(Side.Pending.end(), bytes, bytes + n);
    }
    return 1;
}

// Both sides are filled to a full block first, then as many frames go out as the shorter side
// holds. For example, with 4096-frame blocks, a left side holding 4096 frames and an ended right
// side holding 1500, 1500 frames go out; the next call finds 0 on the right and 2596 on the left
// and fails.
int64_t TPairSource::ReadBlock()
{
    if (FFinal <= 0)
        return FFinal;
    const size_t blockFrames = BlockFrames();
    if (const int64_t r = Fill(Left, blockFrames); r < 0)
        return r;
    if (const int64_t r = Fill(Right, blockFrames); r < 0)
        return r;
    const uint32_t sampleBytes = SampleBytes(Format().Encoding);
    const size_t leftFrames = Left.FramesPending(sampleBytes);
    const size_t rightFrames = Right.FramesPending(sampleBytes);
    const size_t frames = std::min({blockFrames, leftFrames, rightFrames});
    // Fill stops short only at a side's end, so zero frames means a side has ended with nothing
    // left; the other side still holding frames means the lengths differ.
    if (frames == 0) {
        if (leftFrames != rightFrames)
            return Fail(ReadFailed,
                        leftFrames > 0 ? "the right file ends before the left"
                                       : "the left file ends before the right");
        FFinal = ReadEnd;
        return ReadEnd;
    }
    uint8_t *out = FBuffer.data();
    const uint8_t *l = Left.Pending.data() + Left.Start;
    const uint8_t *r = Right.Pending.data() + Right.Start;
    // Each stereo frame is the left sample then the right one: with 2-byte samples, 4096 frames
    // give 16384 bytes.
    for (size_t i = 0; i < frames; ++i) {
        std::memcpy(out, l + i * sampleBytes, sampleBytes);
        std::memcpy(out + sampleBytes, r + i * sampleBytes, sampleBytes);
        out += 2 * sampleBytes;
    }
    Left.Start += frames * sampleBytes;
    Right.Start += frames * sampleBytes;
    FFramesRead += frames;
    return int64_t(frames) * 2 * sampleBytes;
}

// A pair that could not be paired never seeks.
bool TPairSource::CanSeek() const
{
    return FMismatch.empty() && Left.Source->CanSeek() && Right.Source->CanSeek();
}

// After a failure, or when a side cannot seek, the base class decides. The stereo position
// restarts from the left source's position after its seek.
bool TPairSource::SeekFrame(uint64_t Frame)
{
    if (!CanSeek() || FFinal < 0)
        return TSampleSource::SeekFrame(Frame);
    for (TSide *side : {&Left, &Right}) {
        if (!side->Source->SeekFrame(Frame)) {
            FError = side->Name + ": " + side->Source->ErrorText();
            return false;
        }
        side->Pending.clear();
        side->Start = 0;
        side->Ended = false;
    }
    Restart(Left.Source->FramesRead());
    return true;
}

TDataMismatch TPairSource::DataMismatch() const
{
    const TDataMismatch l = Left.Source->DataMismatch();
    const TDataMismatch r = Right.Source->DataMismatch();
    TDataMismatch both;
    // Bytes of the two mono sides add up to bytes of the stereo frames;
    // frames of the two sides are the same frames.
    both.MissingBytes = l.MissingBytes + r.MissingBytes;
    // For example, left missing 10 frames (20 bytes) and right missing 6 frames (12 bytes) give 32
    // bytes and 10 frames.
    both.MissingFrames = std::max(l.MissingFrames, r.MissingFrames);
    both.UnclaimedBytes = l.UnclaimedBytes + r.UnclaimedBytes;
    both.UnclaimedFrames = std::max(l.UnclaimedFrames, r.UnclaimedFrames);
    both.CutFrameBytes = l.CutFrameBytes + r.CutFrameBytes;
    both.AppendedBytes = l.AppendedBytes + r.AppendedBytes;
    return both;
}

// Closes both sources; the pending bytes are kept.
void TPairSource::Close()
{
    Left.Source->Close();
    Right.Source->Close();
}
