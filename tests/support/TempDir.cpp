#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testkit {

Bytes ReadFile(const std::filesystem::path &Path)
{
    std::ifstream in(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
