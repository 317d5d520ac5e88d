// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cx/ReferenceLevel.h"
#include "cx/cxmode.h"
#include "decode/SegmentedProcessor.h"
#include "open/CommandLineInput.h"

#include <string>
#include <vector>

// A LaserDisc capture as the tool chain leaves it: the soundtrack NAME.pcm,
// headerless, with the capture's metadata NAME.tbc.db (SQLite) or
// NAME.tbc.json beside it. The metadata gives the .pcm's sample format and
// rate, and, field by field, where the disc says CX is on.

// --cx: where CX is decoded in a capture.
enum class TCxSwitch {
    Auto, // where the disc's status codes say CX on; throughout where it has none
    On, // throughout
    Off, // nowhere: the samples copied through
};

// How a run treats captures.
struct TCaptureChoice
{
    std::string MetaPath; // --capture-meta: the metadata of the one input; empty: found beside it
    TCxSwitch Cx = TCxSwitch::Auto;
    // The mode where CX is on: CX 15 (every CX LaserDisc) unless --mode says.
    TCXMode OnMode = TCXMode::CX15;
    double LevelDb = ReferenceLevel::DefaultDb; // for the texts
};

// What a capture's metadata makes of one input.
struct TCaptureInput
{
    bool IsCapture = false; // metadata found (or named) for it
    std::string MetaPath; // the metadata read
    std::string Error; // the whole text when the input is refused
    std::vector<std::string> Notes; // said once, before the decode
    TInputChoice Choice; // how to read the .pcm: --raw and --rate from the metadata
    // The modes by frame; empty: the run's own --mode throughout.
    std::vector<TModeSegment> Segments;
    std::string SegmentsText; // "CX on 0:00:00.000–0:41:12.345, off …", for the summary
    std::vector<std::string> SegmentLines; // one a segment, to the frame, for logs and notes
};

// The metadata beside Pcm (NAME.pcm -> NAME.tbc.db, else NAME.tbc.json);
// empty when there is none.
std::string CaptureMetaBeside(const std::string &Pcm);

// Whether Input is to be read as a capture: a .pcm file with metadata beside
// it, or any input when Choice names the metadata.
bool IsCaptureInput(const std::string &Input, const TCaptureChoice &Choice);

// Reads Input's metadata and plans its decode. Given: what the command line
// said of the input's format; --raw or --rate that disagree with the
// metadata are refused, naming both. Metadata that is damaged or from another
// capture is refused; one a little shorter or longer than the .pcm is a note.
TCaptureInput PlanCaptureInput(const std::string &Input, const TCaptureChoice &Choice,
                               const TInputChoice &Given);
