// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/OutputTree.h"

#include "base/MessageBody.h"
#include "base/SystemReason.h"
#include "batch/BatchTexts.h"
#include "open/OutputNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr char SStdinNotMirrored[] = "no path to mirror under the output folder (give -o)";

// Splits at every '/' and keeps the empty pieces, so the caller can tell "a/" from "a": "a//b/"
// gives "a", "", "b", "". Running while at <= size yields the last piece even when it is empty,
// and an empty Path gives one empty part.
std::vector<std::string> Components(const std::string &Path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= Path.size()) {
        size_t slash = Path.find('/', at);
        if (slash == std::string::npos)
            slash = Path.size();
        parts.push_back(Path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// An empty Folder yields Name alone, so an output with no folders lands straight in OutputDir. A
// Folder that already ends in '/' gets no second one.
std::string Joined(const std::string &Folder, const std::string &Name)
{
    if (Folder.empty())
        return Name;
    return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

// A descriptor closed with this.
class TFd
{
public:
    explicit TFd(int Fd = -1)
        : Fd(Fd)
    { }
    ~TFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    // Closes the held descriptor before taking the new one, so the walk down in MakeOutputFolders
    // holds one folder open at a time.
    void Reset(int NewFd)
    {
        if (Fd >= 0)
            ::close(Fd);
        Fd = NewFd;
    }
    int Get() const { return Fd; }

private:
    int Fd;
};

// mkdir -p of OutputDir; the errno of the first step that failed other than
// by finding a folder there, or 0.
int MakeWithParents(const std::string &OutputDir)
{
    int firstError = 0;
    // The search starts at 1 so that the leading '/' of an absolute path is not taken as a prefix.
    // "out/a/b" makes "out", then "out/a", then the whole path below. errno is read right after
    // each mkdir, and a failure does not stop the loop: a later step may still find its folder
    // there.
    for (size_t slash = OutputDir.find('/', 1); slash != std::string::npos;
         slash = OutputDir.find('/', slash + 1)) {
        if (::mkdir(OutputDir.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST
            && firstError == 0)
            firstError = errno;
    }
    if (::mkdir(OutputDir.c_str(), 0777) != 0 && errno != EEXIST && firstError == 0)
        firstError = errno;
    return firstError;
}

} // namespace

TTreeOutput OutputUnder(const std::string &OutputDir, const std::string &RelativePath,
                        const std::string &Suffix)
{
    TTreeOutput out;
    // Path and Folders are still empty at each refusal, so a refused result carries only Error.
    const auto refuse = [&](const char *Why) {
        out.Error = Why;
        return out;
    };
    // "-" is checked first so that standard input gets its own text rather than a folder refusal.
    if (RelativePath == "-") {
        out.Error = SStdinNotMirrored;
        return out;
    }
    if (RelativePath.empty() || RelativePath.back() == '/')
        return refuse(SNamesAFolder);
    if (RelativePath.front() == '/')
        return refuse(SAbsoluteNotMirrored);
    std::vector<std::string> kept;
    const std::vector<std::string> parts = Components(RelativePath);
    // Any ".." refuses, even in "a/../b.wav", which would stay inside. Empty and "." parts are
    // dropped: "./disc1//a.wav" keeps "disc1" and "a.wav".
    for (const std::string &part : parts) {
        if (part == "..")
            return refuse(SLeadsOutside);
        if (!part.empty() && part != ".")
            kept.push_back(part);
    }
    // "a/." passes the trailing-slash test above, so the last raw part is checked too. kept is
    // empty for "." or "./.".
    if (parts.back() == "." || kept.empty())
        return refuse(SNamesAFolder);
    // Every kept part but the last becomes Folders: "disc1/./side1.wav" gives "disc1".
    for (size_t i = 0; i + 1 < kept.size(); ++i)
        out.Folders = Joined(out.Folders, kept[i]);
    const std::string name = WritableName(DecodedName(kept.back(), Suffix));
    out.Path = Joined(Joined(OutputDir, out.Folders), name);
    return out;
}

TFolderRefusal MakeOutputFolders(const std::string &OutputDir, const std::string &Folders)
{
    // The error from making the folders is used only if the open below fails with ENOENT. There,
    // an earlier failure such as a parent that could not be made says why the folder is missing
    // better than ENOENT does.
    const int madeError = MakeWithParents(OutputDir);
    TFd dir(::open(OutputDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) {
        const int error = errno == ENOENT && madeError != 0 ? madeError : errno;
        struct stat st
        {
        };
        // stat follows links here, as the open did. Something there that is not a folder gets the
        // not-a-folder text instead of the system reason.
        const bool notAFolder = ::stat(OutputDir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
        return {OutputDir,
                MessageBody(SCannotMakeFolder)
                        + (notAFolder ? std::string(SNotAFolder) : SystemReason(error))};
    }
    std::string path = OutputDir;
    // Each part is made and opened relative to the descriptor held for its parent, and O_NOFOLLOW
    // refuses a link in its place. path only builds the folder named in a refusal.
    for (const std::string &part : Components(Folders)) {
        if (part.empty() || part == ".")
            continue;
        path = Joined(path, part);
        // EEXIST from mkdirat is fine: another thread, process or earlier run made it. The openat
        // decides.
        const int made = ::mkdirat(dir.Get(), part.c_str(), 0777) == 0 ? 0 : errno;
        const int fd = ::openat(dir.Get(), part.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            dir.Reset(fd);
            continue;
        }
        // Saved before fstatat can overwrite errno.
        const int error = errno;
        struct stat st
        {
        };
        // The lstat-like check tells a link from a non-folder. If it fails, or finds a folder that
        // could not be opened, the reason is mkdir's error unless that was none or EEXIST;
        // otherwise it is the open's.
        if (::fstatat(dir.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode))
                return {path, MessageBody(SFolderIsLink)};
            if (!S_ISDIR(st.st_mode))
                return {path, MessageBody(SCannotMakeFolder) + SNotAFolder};
        }
        return {path,
                MessageBody(SCannotMakeFolder)
                        + SystemReason(made != 0 && made != EEXIST ? made : error)};
    }
    // Empty Text: Refused() is false.
    return {};
}
