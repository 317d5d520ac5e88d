// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/RunProgram.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace testkit;
namespace fs = std::filesystem;

void WriteScript(const fs::path &Path, const std::string &Text)
{
    fs::create_directories(Path.parent_path());
    std::ofstream(Path) << Text;
    fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add);
}

// scripts/run.sh in a stand-in repository: an install step that does
// nothing, and a cmake whose build makes a cxdecode that prints its folder
// and arguments. So the script runs in a moment, with nothing installed.
class RunSh : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Repo = Dir / "my repo";
        fs::create_directories(Repo / "scripts");
        fs::copy_file(RUN_SH, Repo / "scripts/run.sh");
        WriteScript(Repo / "scripts/install-deps.sh", "#!/usr/bin/env bash\nexit 0\n");
        WriteScript(Dir / "bin/cmake", R"(#!/usr/bin/env bash
# The folder after -B or --build gets a cxdecode.
build=""
prev=""
for a in "$@"; do
  if [ "$prev" = "-B" ] || [ "$prev" = "--build" ]; then build="$a"; fi
  prev="$a"
done
mkdir -p "$build/cli"
printf '#!/usr/bin/env bash\npwd\nprintf "[%%s]\\n" "$@"\n' > "$build/cli/cxdecode"
chmod +x "$build/cli/cxdecode"
)");
        fs::create_directories(Dir / "captures/side A");
    }

    // Runs Command with bash in the test's folder, the stand-in cmake first on PATH.
    TProgramResult Run(const std::string &Command)
    {
        return RunProgram("/bin/bash", Temp,
                          {"-c", "PATH=\"$PWD/bin:$PATH\"; unset CDPATH; " + Command});
    }

    fs::path Repo;
};

TEST_F(RunSh, RunsCxdecodeInTheCallersFolderWithItsArgumentsAsGiven)
{
    struct Case
    {
        const char *What;
        std::string Command, Folder;
    };
    const Case cases[] = {
            {"from the capture folder", "cd captures && bash '../my repo/scripts/run.sh'",
             "captures"},
            {"by an absolute path",
             "cd 'captures/side A' && bash \"$OLDPWD/my repo/scripts/run.sh\"", "captures/side A"},
            {"from the repository", "cd 'my repo' && bash scripts/run.sh", "my repo"},
            {"from inside it", "cd 'my repo/scripts' && bash ./run.sh", "my repo/scripts"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const TProgramResult result
                = Run(c.Command + " --level -8.5 in.wav 'side A/b c.flac' -O out/ --force");
        EXPECT_EQ(result.Status, 0) << result.Err;
        EXPECT_EQ(result.Out,
                  fs::canonical(Dir / c.Folder).string()
                          + "\n[--level]\n[-8.5]\n[in.wav]\n[side A/b c.flac]\n[-O]\n"
                            "[out/]\n[--force]\n");
    }
    // Built in the repository, never in the caller's folder.
    EXPECT_TRUE(fs::exists(Repo / "build/release/cli/cxdecode"));
    EXPECT_FALSE(fs::exists(Dir / "captures/build"));
}

} // namespace
