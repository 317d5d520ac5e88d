#pragma once

#include "wav/WavFileIn.h"

#include <string>

// Acceptance of an input head and naming of the output, shared by the window
// and the command-line decoder. Each text below is followed by the full path
// concerned when shown.
inline constexpr char SCannotOpen[] = "Cannot open: ";
inline constexpr char SNoRiffFile[] = "No RIFF File: ";
inline constexpr char SNoWavFile[] = "No WAV File: ";
inline constexpr char SNoFmtChunk[] = "No fmt chunk in WAV File: ";
inline constexpr char SNoDataChunk[] = "No data chunk in WAV File: ";
inline constexpr char SFormatNotSupported[] = "Not supported audio format: ";
inline constexpr char SChannelsNotSupported[] = "Not supported number of audio channels: ";
inline constexpr char SRateNotSupported[] = "Not supported sampling rate: ";
inline constexpr char SCannotAccess[] = "Cannot access: ";

// Checks the fmt fields as read from the file. 0 accepted (0 to 2 channels,
// 44100/48000/96000 Hz, integer PCM of any width or 32-bit float); -1 format
// not supported, -2 more than 2 channels, -3 sample rate not supported. The
// channel test comes first, then the rate, then the format.
int CheckFormat(const TWavHeader &Header);

// Text for a nonzero ReadHeader result, or for a result the reader adds
// beyond -4; nullptr for 0.
const char *HeaderErrorText(int ReadHeaderResult);

// Text for a nonzero CheckFormat result; nullptr for 0.
const char *FormatErrorText(int CheckFormatResult);

// The proposed output for InputName: "_dec" inserted before the extension of
// the file-name part ("/rec/take.1.wav" -> "/rec/take.1_dec.wav"; a name
// without a dot just gets "_dec"); "output.wav" for a name of 240 characters
// or more. Characters are counted as UTF-8 code points.
std::string ProposeOutputName(const std::string &InputName);

// True when both paths name the same existing file (same device and inode,
// symbolic links followed). False when either does not exist.
bool IsSameFile(const std::string &PathA, const std::string &PathB);
