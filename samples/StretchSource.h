// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "samples/SampleSource.h"

// Frames [FirstFrame, EndFrame) of a source that can seek, as a source of
// their own: a stretch of a capture with the expander's lead-in before it.
// Counts stay the input's (FramesRead() is the input's frame, FrameCount() the
// stretch's end), so times and progress read as in the whole input. Blocks are
// the input's, the last one cut at EndFrame.
class TStretchSource final : public TSampleSource
{
public:
    // Inner must outlive this source; it is moved to FirstFrame by BeginJob.
    TStretchSource(TSampleSource &Inner, uint64_t FirstFrame, uint64_t EndFrame);

    // Takes Inner's format and seeks it to FirstFrame (a failed seek fails
    // the first read).
    void BeginJob() override;
    int64_t ReadBlock() override;
    // The input's, when the stretch runs to the end of its data; nothing
    // when it ends before.
    TDataMismatch DataMismatch() const override;
    void Close() override { Inner.Close(); }

    uint64_t FirstFrame() const { return First; }

private:
    TSampleSource &Inner;
    const uint64_t First;
    const uint64_t End;
};
