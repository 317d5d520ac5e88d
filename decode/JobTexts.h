// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts of a decode job's results (decode/JobResult.h), which the window
// shows in its done label and the tools in their messages.
inline constexpr char SDone[] = "Done";
inline constexpr char SAborted[] = "aborted";
inline constexpr char SWrongChannelCount[] = "Error: Input file must have 2 audio channels";
inline constexpr char SUnsupportedEncoding[]
        = "Error: Input file must have 16, 24 or 32 bit samples";
inline constexpr char SProcessedCountMismatch[]
        = "Error: Number of processed samples does not match data";
inline constexpr char SIncompleteOutput[]
        = "Error: Output file incomplete: not all data could be written";
inline constexpr char SInputReadError[] = "Error: Input file could not be read completely";
inline constexpr char SWrongFrameSize[]
        = "Error: Input file frame size (block align) does not match 2 channels of its samples";

// Samples a finished job had to change, after ", " and the count.
inline constexpr char SNonFiniteSamples[] = " non-finite input samples written as 0";
inline constexpr char SSamplesClipped[] = " samples clipped";
inline constexpr char SBeyondFullScale[] = " samples beyond full scale";
inline constexpr char SDamagedInput[] = " damaged input samples";

// A stretch the job cannot run, followed by the full path concerned.
inline constexpr char SStretchOutside[] = "The stretch starts after the end of the capture: ";
inline constexpr char SStretchEmpty[] = "The stretch holds no whole frame: ";
