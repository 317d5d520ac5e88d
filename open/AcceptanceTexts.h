// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Why an input is refused, under either rule (open/InputAcceptance.h): the
// window shows them, the tools put them in their messages. Each is followed
// by the full path concerned.
inline constexpr char SCannotOpen[] = "Cannot open: ";
inline constexpr char SNoRiffFile[] = "No RIFF File: ";
inline constexpr char SNoWavFile[] = "No WAV File: ";
inline constexpr char SNoFmtChunk[] = "No fmt chunk in WAV File: ";
inline constexpr char SFmtTooShort[] = "fmt chunk too short in WAV File: ";
inline constexpr char SNoDataChunk[] = "No data chunk in WAV File: ";
inline constexpr char SFormatNotSupported[] = "Not supported audio format: ";
inline constexpr char SChannelsNotSupported[] = "Not supported number of audio channels: ";
inline constexpr char SRateNotSupported[] = "Not supported sampling rate: ";
