/*
 * Writes one stretch of a capture as a WAV file by seeking a preview source to the stretch's start
 * and copying its decoded bytes into the writer block by block. The seek runs the expander's
 * lead-in, so the frames written are those a whole decode holds there. The header comes from the
 * source's input, and the final head is written whatever ends the loop.
 */
#include "decode/StretchDecode.h"

#include <algorithm>
#include <cmath>

uint64_t SecondsToFrames(double Seconds, uint32_t Rate)
{
    if (!(Seconds > 0.0))
        return 0;
    const double frames = std::nearbyint(Seconds * Rate);
    return frames >= 1.8e19 ? UINT64_MAX : uint64_t(frames);
}

TJobResult DecodeStretch(TPreviewSource &Source, TWavFileOut &WavOut, const TStretch &Stretch,
                         const std::function<bool()> &Abort)
{
    WavOut.Header = Source.Reader().Header();
    WavOut.DataHead = Source.Reader().DataHead();
    bool complete = WavOut.WriteHeader() && WavOut.WriteDataHead();
    bool aborted = false;

    const uint64_t to = std::min(Stretch.ToFrame, Source.TotalFrames());
    const uint32_t align = Source.BlockAlign();
    Source.Seek(Stretch.FromFrame);
    while (complete && Source.Position() < to) {
        if (Abort && Abort()) {
            aborted = true;
            break;
        }
        const uint32_t frames = Source.NextBlock();
        if (frames == 0)
            break;
        // The last block is cut at the stretch's end. For example, with `to` at 1000, BlockStart
        // at 900 and 882 frames, only 100 frames are kept.
        const uint32_t keep = uint32_t(std::min<uint64_t>(frames, to - Source.BlockStart()));
        const uint32_t bytes = keep * align;
        std::copy_n(Source.DecodedBytes(), bytes, WavOut.Buffer.begin());
        const uint32_t before = WavOut.DataBytes();
        WavOut.WriteBlock(bytes);
        // A short write shows up as data growing by less than the block, which stops the loop.
        if (WavOut.DataBytes() - before != bytes)
            complete = false;
    }
    // The final head is written after an abort or a failed write too, so the file holds what was
    // written.
    if (!WavOut.WriteFinalHead())
        complete = false;
    WavOut.Close();
    if (!complete)
        return TJobResult::IncompleteOutput;
    return aborted ? TJobResult::Aborted : TJobResult::Done;
}
