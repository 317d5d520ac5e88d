// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as NAME.tbc.json: the JSON reader gives a clear error or
// metadata within its limits, and the CX plan made from it covers the .pcm.

#include "CaptureChecks.h"
#include "MemFile.h"
#include "capture/CaptureJson.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static const int Fd = MemFile("capture_json_fuzz");
    static const std::string Path = MemFilePath(Fd);
    FillMemFile(Fd, Data, Size);
    CheckCaptureResult(ReadCaptureJson(Path), Path);
    return 0;
}
