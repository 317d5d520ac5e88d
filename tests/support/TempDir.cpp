// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace testkit {

Bytes ReadFile(const std::filesystem::path &Path)
{
    // In pieces, not byte by byte: tens of MB stay quick in a Debug build,
    // and a FIFO or device reads as well as a file.
    std::ifstream in(Path, std::ios::binary);
    Bytes content;
    std::vector<char> piece(size_t(1) << 16);
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
        content.insert(content.end(), piece.data(), piece.data() + in.gcount());
    return content;
}

bool WriteFile(const std::filesystem::path &Path, const Bytes &Content)
{
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(Content.data()),
              static_cast<std::streamsize>(Content.size()));
    out.close();
    return !out.fail();
}

TTempDir::TTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-test.XXXXXX");
    if (mkdtemp(pattern.data()))
        Dir = pattern;
}

TTempDir::~TTempDir()
{
    std::error_code ignored;
    if (!Dir.empty())
        std::filesystem::remove_all(Dir, ignored);
}

} // namespace testkit
