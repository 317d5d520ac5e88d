#pragma once

#include "decode/DecodeJob.h"
#include "wav/WavFileIn.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// Acceptance of an input and of an output, shared by the window, cxdecode and
// the fuzz targets; the texts are in decode/UserTexts.h.

// CheckFormat results (unscoped: each still compares with its number).
enum TFormatCheck : int {
    FormatOk = 0,
    FormatNotSupported = -1,
    ChannelsNotSupported = -2, // more than 2 channels
    RateNotSupported = -3,
};

// Checks the fmt fields as read from the file: accepted are 0 to 2 channels,
// 44100/48000/96000 Hz, integer PCM of any width or 32-bit float. The channel
// test comes first, then the rate, then the format.
TFormatCheck CheckFormat(const TWavHeader &Header);

// Text for a ReadHeader result other than HeadOk, also one the reader adds
// beyond HeadNoData; nullptr for HeadOk.
const char *HeaderErrorText(int ReadHeaderResult);

// Text for a CheckFormat result other than FormatOk; nullptr for FormatOk.
const char *FormatErrorText(int CheckFormatResult);

// How far an input got through AcceptInput.
enum class TInputCheck {
    Accepted, // open, head parsed, a format the job decodes
    CannotOpen, // the reader could not open it; closed
    BadHead, // ReadHeader refused it; closed
    BadFormat, // CheckFormat refused it; closed
    // Head and format are fine, but the job would refuse it at once (see
    // CheckJobInput); still open and parsed, so a front end may let the job
    // report it instead.
    JobRefuses,
};

struct TInputAcceptance
{
    TInputCheck Result = TInputCheck::Accepted;
    // The user text: for CannotOpen, BadHead and BadFormat one to put before
    // the path, for JobRefuses the job's result text; nullptr when Accepted.
    const char *Text = nullptr;
    TJobResult JobResult = TJobResult::Done; // CheckJobInput's answer
};

// Opens WavIn (its Filename), reads the head, checks the format and then the
// job's input, stopping at the first refusal.
TInputAcceptance AcceptInput(TWavFileIn &WavIn);

// Which outputs of a run must not be created: creating one empties it, so an
// output that is one of the inputs (the same file, also through a link or
// another spelling, or a path that resolves to an input's path before that
// file exists) is refused, and so is an output that an earlier output of the
// run already claims (two inputs would share it). Paths are looked up once,
// so long lists are checked in n log n.
class TOutputRefusal
{
public:
    TOutputRefusal(const std::vector<std::string> &Inputs, const std::vector<std::string> &Outputs);

    // True when output Index (of the Outputs given) must not be created.
    bool Refuses(std::size_t Index) const;

private:
    std::vector<std::string> Outputs;
    std::set<std::pair<dev_t, ino_t>> InputFiles; // inputs that exist
    std::set<std::filesystem::path> InputPaths; // resolved as far as they exist
    std::map<std::filesystem::path, std::size_t> FirstOutput; // resolved output -> first index
};

// The proposed output for InputName: "_dec" inserted before the extension of
// the file-name part ("/rec/take.1.wav" -> "/rec/take.1_dec.wav"; a name
// without a dot just gets "_dec"); "output.wav" for a name of 240 characters
// or more. Characters are counted as UTF-8 code points. Other tools pass
// their own Suffix.
std::string ProposeOutputName(const std::string &InputName, const std::string &Suffix = "_dec");

// InputName with Suffix inserted as above, whatever its length: a command
// line tool's output beside its input.
std::string DecodedName(const std::string &InputName, const std::string &Suffix = "_dec");
