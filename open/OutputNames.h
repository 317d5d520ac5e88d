// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The names the fronts give outputs.

// The window's proposal for InputName: "_dec" inserted before the extension
// of the file-name part ("/rec/take.1.wav" -> "/rec/take.1_dec.wav"; a name
// without a dot just gets "_dec"); "output.wav" for a name of 240 characters
// or more. Characters are counted as UTF-8 code points. Other tools pass
// their own Suffix.
std::string ProposeOutputName(const std::string &InputName, const std::string &Suffix = "_dec");

// InputName with Suffix inserted as above, whatever its length: a command
// line tool's output beside its input.
std::string DecodedName(const std::string &InputName, const std::string &Suffix = "_dec");

// Where a file output is written until it is complete: "x_dec.wav" ->
// "x_dec.partial.wav", ".partial" before the extension of the file-name
// part, or at the end of a name without one. A file name that would pass the
// 255 bytes a folder entry takes gets a shorter one in the same folder,
// made from the output's name: ".cx-<16 hex digits>.partial.wav".
std::string PartialName(const std::string &Output);

// Name with its extension replaced by ".wav" when the tools cannot write
// that container (a.aiff -> a.wav), so that a proposed name is one the run
// can write.
std::string WritableName(const std::string &Name);
