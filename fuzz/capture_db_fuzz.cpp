// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as NAME.tbc.db: the SQLite reader gives a clear error or
// metadata within its limits, and the CX plan made from it covers the .pcm.
// SQLite resolves the links of /proc/self/fd, so the input goes to a file of
// a private folder instead of a memfd.

#include "CaptureChecks.h"
#include "capture/CaptureDb.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string InputPath()
{
    std::string folder
            = (std::filesystem::temp_directory_path() / "capture_db_fuzz.XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        __builtin_trap();
    static const std::string dir = folder;
    std::atexit([] { std::filesystem::remove_all(dir); });
    return dir + "/capture.tbc.db";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static const std::string Path = InputPath();
    const std::string bytes(reinterpret_cast<const char *>(Data), Size);
    if (!(std::ofstream(Path, std::ios::binary | std::ios::trunc) << bytes))
        __builtin_trap();
    CheckCaptureResult(ReadCaptureDb(Path), Path);
    // An input is only read.
    std::ifstream in(Path, std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(in), {}) != bytes)
        __builtin_trap();
    return 0;
}
