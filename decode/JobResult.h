// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// How a job ended. Each result has its text in decode/JobTexts.h; the window
// shows it in its done label, errors in red.
enum class TJobResult {
    Done, // SDone; files closed, head sizes corrected
    Aborted, // SAborted; files closed, a valid file of the blocks written
    WrongChannelCount, // SWrongChannelCount; halted
    UnsupportedEncoding, // SUnsupportedEncoding; halted
    ProcessedCountMismatch, // SProcessedCountMismatch; halted
    IncompleteOutput, // SIncompleteOutput; files closed, the head matches what was written
    // SInputReadError; files closed, the output holds the blocks decoded
    // before the input failed (a read error, a file that became shorter while
    // it was read, a damaged container, a stream cut inside a frame); the
    // head matches what was written.
    InputReadError,
    // SWrongFrameSize; halted: two channels of 16, 24 or 32 bits whose block
    // align is not two samples of that width.
    WrongFrameSize,
};

// The done-label text of a result.
const char *JobResultText(TJobResult Result);

// True for the results after which the job closed both files (Done, Aborted,
// IncompleteOutput, InputReadError); the others halt with both files still open.
bool JobClosedFiles(TJobResult Result);

// Whether frames of BlockAlign bytes, as a head states them, hold Channels
// samples of BitsPerSample bits the way the codec converts the source's
// format (TSampleFormat): integer samples of 9 to 32 bits in 2, 3 or 4 whole
// bytes, or 32-bit float (WaveFormatFloat). Done when they do; WrongFrameSize
// for 16, 24 or 32 bits in frames of another size (a reader that went by the
// frame size would read samples of another width, one that goes by the
// width, libsndfile, would not: which one the file meant cannot be told);
// UnsupportedEncoding otherwise (8-bit, a width in frames of another size).
TJobResult CheckFrameSize(uint32_t Channels, uint32_t BlockAlign, uint32_t FormatTag,
                          uint32_t BitsPerSample);

// Whether a job can decode this input at all: Done when it can, else
// WrongChannelCount (not two channels), or what CheckFrameSize says of two
// channels. The job makes the same test after writing the head; a front end
// may ask first so as not to create an output for nothing.
TJobResult CheckJobInput(uint32_t Channels, uint32_t BlockAlign, uint32_t FormatTag,
                         uint32_t BitsPerSample);
