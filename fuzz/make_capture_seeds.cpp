// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seeds of the capture metadata fuzz targets: small captures in
// the form asked for, from the tests' capture maker (run.sh runs it into the
// fuzz corpus, so no seed is a checked-in blob).
//   make_capture_seeds db|json DIR

#include "capture/CaptureMaker.h"

#include <cstdio>
#include <string>

// Builds one small capture for each of eight seeds and writes it to DIR in the form named on the
// command line, db or json; any other form or argument count prints the usage and exits with 2.
// Each seed's fields come from FieldsFromFlags, given its flag string, video system, rate and
// wobble. A few seeds are then changed by name: "no-vbi" turns VBI off, "oldest" and "rich" set
// their writer switches, "gaps" drops field 2's audio frame count, and "24-bit" replaces the PCM
// format. An old file at the target path is removed first. A failed write is reported and counted,
// the other seeds are still written, and any failure makes the exit status 1.
int main(int argc, char **argv)
{
    const std::string form = argc == 3 ? argv[1] : "";
    if (form != "db" && form != "json") {
        std::fprintf(stderr, "usage: make_capture_seeds db|json DIR\n");
        return 2;
    }
    struct TSeed
    {
        const char *Name;
        const char *Flags;
        TVideoSystem System;
        testkit::TRateFraction Rate;
        uint32_t Wobble;
    } const seeds[] = {
            {"all-on", "NNNNNNNNNNNN", TVideoSystem::NTSC, {44100, 1}, 0},
            {"switch", "NNNNNFNNFFFFFF", TVideoSystem::PAL, {48000, 1}, 2},
            {"locked", "--o--NNNNNN", TVideoSystem::NTSC, {44100000, 1001}, 0},
            {"no-vbi", "------", TVideoSystem::PAL_M, {44100, 1}, 1},
            {"gaps", "NN-o-FFFFF", TVideoSystem::NTSC, {48000, 1}, 0},
            {"oldest", "FFFFFNNNNN", TVideoSystem::PAL, {44100, 1}, 0},
            {"rich", "NNFF", TVideoSystem::NTSC, {44100, 1}, 1},
            {"24-bit", "NNNN", TVideoSystem::NTSC, {96000, 1}, 0},
    };
    int failed = 0;
    for (const TSeed &seed : seeds) {
        testkit::TMadeCapture made;
        made.Meta.System = seed.System;
        made.Meta.Pcm.SampleRateHz = seed.Rate.Hz();
        made.Meta.Fields
                = testkit::FieldsFromFlags(seed.Flags, seed.System, seed.Rate, seed.Wobble);
        made.Meta.HasVbi = std::string(seed.Name) != "no-vbi";
        made.OldestJson = std::string(seed.Name) == "oldest";
        made.Rich = std::string(seed.Name) == "rich";
        if (std::string(seed.Name) == "gaps")
            made.Meta.Fields[2].AudioFrames.reset();
        if (std::string(seed.Name) == "24-bit")
            made.Meta.Pcm = {24, false, false, 96000.0};
        made.PageBytes = 512;
        const std::string path = std::string(argv[2]) + "/" + seed.Name + ".tbc." + form;
        std::remove(path.c_str());
        std::string error;
        const bool ok = form == "db" ? testkit::WriteCaptureDb(path, made, &error)
                                     : testkit::WriteCaptureJson(path, made);
        if (!ok) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
