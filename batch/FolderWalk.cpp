// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/FolderWalk.h"

#include "base/AnnouncedContainer.h"
#include "base/MessageBody.h"
#include "base/QuoteName.h"
#include "base/SystemReason.h"
#include "batch/BatchTexts.h"
#include "open/InputAcceptance.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace {

constexpr char SNotReadContainer[] = "a BW64 file, which the tools do not read";

// Device and inode name a file whatever path reaches it, so links and repeated paths are seen as
// one; the ordering lets it key a std::set.
struct TFileId
{
    dev_t Device;
    ino_t Inode;
    bool operator<(const TFileId &Other) const
    {
        return std::pair(Device, Inode) < std::pair(Other.Device, Other.Inode);
    }
    bool operator==(const TFileId &Other) const
    {
        return Device == Other.Device && Inode == Other.Inode;
    }
};

TFileId IdOf(const struct stat &St)
{
    return {St.st_dev, St.st_ino};
}

// closedir also closes the descriptor the DIR was made from, so once fdopendir succeeds the handle
// owns it.
struct TDirCloser
{
    void operator()(DIR *Dir) const { ::closedir(Dir); }
};
using TDirHandle = std::unique_ptr<DIR, TDirCloser>;

std::string StemOf(const std::string &Name)
{
    return Name.substr(0, Name.size() - ExtensionOf(Name).size());
}

bool EndsWith(const std::string &Text, const std::string &End)
{
    return Text.size() >= End.size()
            && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

// An empty or "." folder gives the bare name, so files of the current folder show as "x.wav", not
// "./x.wav"; a folder ending in a slash gets no second one.
std::string JoinPath(const std::string &Folder, const std::string &Name)
{
    if (Folder.empty() || Folder == ".")
        return Name;
    return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

// Trailing slashes go first, so "a/b/" gives "b"; "/" stays "/".
std::string FileNamePart(const std::string &Path)
{
    std::string path = Path;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of a folder and what its content says.
struct TFileEntry
{
    std::string Name;
    struct stat St
    {
    };
    // Why and Reason matter only when Taken stays false.
    bool Taken = false; // a file the tools read
    TWalkSkip Why = TWalkSkip::NotSound;
    std::string Reason;
};

// Holds one walk's state: Result fills as Given is called per path, and SeenFiles and SeenFolders
// span all the paths of a run, so a file or folder reached twice is taken once.
class TWalker
{
public:
    // An output folder that does not exist yet leaves OutputId empty, so no folder is skipped as
    // the output.
    explicit TWalker(const TWalkOptions &Options)
        : Options(Options)
    {
        struct stat st
        {
        };
        if (!Options.OutputDir.empty() && ::stat(Options.OutputDir.c_str(), &st) == 0)
            OutputId = IdOf(st);
    }

    void Given(const std::string &Path);
    TWalkResult Result;

    // Whether the regular file at Path, given as a file, is one the tools
    // wrote (OwnNamedFiles).
    bool IsOwnNamedFile(const std::string &Path) const;

private:
    // Walks the folder open as Fd (taken over) at Relative under Root.
    void WalkFolder(int Fd, const std::string &Root, const std::string &Relative);
    // The names a folder lists, in byte order.
    std::vector<std::string> ListNames(DIR *Dir, const std::string &FolderPath);
    // Names into regular files (with what their content says) and folders;
    // the rest is skipped here.
    void SortOut(int Fd, const std::string &FolderPath, const std::vector<std::string> &Names,
                 std::vector<TFileEntry> &Files, std::vector<std::string> &Folders);
    // Takes a folder's files, or says why not.
    void TakeFiles(const std::vector<TFileEntry> &Files, const std::string &Root,
                   const std::string &Relative);
    // Whether the walk may enter the folder open as Fd; if not, it is listed
    // and Fd closed. WalkFolder takes Fd over.
    bool MayEnter(int Fd, const std::string &Path);
    void Classify(int DirFd, TFileEntry &Entry) const;
    bool IsOwnOutput(const TFileEntry &Entry, const std::set<std::string> &TakenStems) const;
    void FolderProblem(const std::string &Path, int Error)
    {
        Result.Unreadable.push_back({Path, MessageBody(SCannotReadFolder) + SystemReason(Error)});
    }
    void Skip(const std::string &Path, TWalkSkip Why, std::string Reason)
    {
        Result.Skipped.push_back({Path, Why, std::move(Reason)});
    }

    // Kept by reference, so the options must outlive the walker, as they do in WalkInputs.
    const TWalkOptions &Options;
    std::optional<TFileId> OutputId;
    std::set<TFileId> SeenFiles;
    std::set<TFileId> SeenFolders;
};

void TWalker::Given(const std::string &Path)
{
    struct stat st
    {
    };
    // stat follows links, so a given link counts as its target.
    const bool exists = ::stat(Path.c_str(), &st) == 0;
    if (!exists || !S_ISDIR(st.st_mode)) {
        if (exists && S_ISREG(st.st_mode) && Options.OwnNamedFiles && IsOwnNamedFile(Path)) {
            Result.OwnFiles.push_back(Path);
            return;
        }
        // A path that is not a folder, or does not exist at all, goes into Inputs as given, so the
        // open that follows reports its problem; its id is recorded so a later folder walk skips
        // the same file as seen.
        Result.Inputs.push_back({Path, std::string(), FileNamePart(Path)});
        if (exists)
            SeenFiles.insert(IdOf(st));
        return;
    }
    // No O_NOFOLLOW here: a given link to a folder is walked, unlike links found inside a folder.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        FolderProblem(Path, errno);
        return;
    }
    if (!MayEnter(fd, Path))
        return;
    // Trailing slashes are trimmed so joined paths get single slashes; "/" alone is kept.
    std::string root = Path;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    WalkFolder(fd, root, std::string());
}

// Three tests in turn: a partial name; a stem ending in Suffix whose sibling with that stem less
// Suffix, any extension, is a file the walk would take (NAME plus Suffix .flac beside NAME.wav);
// or provenance, asked only when that callback is set.
bool TWalker::IsOwnNamedFile(const std::string &Path) const
{
    const std::string name = FileNamePart(Path);
    if (IsPartialName(name))
        return true;
    const std::string stem = StemOf(name);
    if (!Options.Suffix.empty() && EndsWith(stem, Options.Suffix)) {
        const std::string source = stem.substr(0, stem.size() - Options.Suffix.size());
        const size_t slash = Path.rfind('/');
        // The file's folder: "." for a bare name, "/" for a file right under the root.
        const std::string folder = slash == std::string::npos ? std::string(".")
                : slash == 0                                  ? std::string("/")
                                                              : Path.substr(0, slash);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // fdopendir takes fd over; fd is closed here only when it fails.
        TDirHandle dir(fd < 0 ? nullptr : ::fdopendir(fd));
        if (fd >= 0 && !dir)
            ::close(fd);
        for (const dirent *entry = dir ? ::readdir(dir.get()) : nullptr; entry;
             entry = ::readdir(dir.get())) {
            TFileEntry file;
            file.Name = entry->d_name;
            // The file itself and names with another stem are passed over.
            if (file.Name == name || StemOf(file.Name) != source)
                continue;
            // fd is still open here because dir owns it until the end of the function.
            Classify(fd, file);
            if (file.Taken)
                return true;
        }
    }
    return Options.HasProvenance && Options.HasProvenance(Path);
}

// The output folder is tested before the seen set, so it is never recorded as walked. Each false
// return has listed the reason and closed Fd; true leaves Fd open for WalkFolder.
bool TWalker::MayEnter(int Fd, const std::string &Path)
{
    struct stat st
    {
    };
    if (::fstat(Fd, &st) != 0) {
        FolderProblem(Path, errno);
        ::close(Fd);
        return false;
    }
    const TFileId id = IdOf(st);
    if (OutputId && id == *OutputId) {
        Skip(Path, TWalkSkip::OutputFolder, SIsOutputFolder);
        ::close(Fd);
        return false;
    }
    if (!SeenFolders.insert(id).second) {
        Skip(Path, TWalkSkip::SeenBefore, SFolderSeenBefore);
        ::close(Fd);
        return false;
    }
    return true;
}

void TWalker::Classify(int DirFd, TFileEntry &Entry) const
{
    // A .pcm is not opened: it is taken only when a regular file NAME.tbc.json or NAME.tbc.db sits
    // beside it, links followed.
    if (ExtensionOf(Entry.Name) == ".pcm") {
        const std::string stem = StemOf(Entry.Name);
        for (const char *metadata : {".tbc.json", ".tbc.db"}) {
            struct stat st
            {
            };
            if (::fstatat(DirFd, (stem + metadata).c_str(), &st, 0) == 0 && S_ISREG(st.st_mode))
                Entry.Taken = true;
        }
        if (!Entry.Taken) {
            Entry.Why = TWalkSkip::RawWithoutMetadata;
            Entry.Reason = SNoCaptureMetadata + stem + ".tbc.json or " + stem + ".tbc.db)";
        }
        return;
    }
    // O_NONBLOCK keeps a FIFO put in its place from stalling the open.
    const int fd
            = ::openat(DirFd, Entry.Name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st
    {
    };
    TAnnouncement announced;
    // errno is that of the openat or fstat that failed.
    if (fd < 0 || ::fstat(fd, &st) != 0)
        announced.Error = errno;
    else if (!S_ISREG(st.st_mode)) // swapped since it was listed
        announced.Error = EINVAL;
    else
        announced = ContainerOfFile(fd);
    if (fd >= 0)
        ::close(fd);
    if (announced.Error != 0) {
        Entry.Why = TWalkSkip::Unreadable;
        Entry.Reason = SCannotRead + SystemReason(announced.Error);
    } else if (announced.Container == TAnnouncedContainer::None) {
        Entry.Why = TWalkSkip::NotSound;
        Entry.Reason = SNotSoundFile;
    } else if (announced.Container == TAnnouncedContainer::Bw64) {
        Entry.Why = TWalkSkip::NotRead;
        Entry.Reason = SNotReadContainer;
    } else {
        Entry.Taken = true;
    }
}

// A name with the suffix before its extension, beside a file the walk takes
// whose name is the same without the suffix, whatever its extension: the
// output rule may have changed the container. TakenStems: the names of the
// files the walk takes in the folder, without their extensions.
bool TWalker::IsOwnOutput(const TFileEntry &Entry, const std::set<std::string> &TakenStems) const
{
    const std::string stem = StemOf(Entry.Name);
    if (Options.Suffix.empty() || !EndsWith(stem, Options.Suffix))
        return false;
    // Suffix S: "side1S.flac" has stem "side1S", and "side1" is looked up among the taken stems.
    return TakenStems.count(stem.substr(0, stem.size() - Options.Suffix.size())) != 0;
}

// The folder's own files are taken before its subfolders are entered, each subfolder in byte order
// and depth first, so inputs come out in a stable order; each level of recursion holds one open
// folder.
void TWalker::WalkFolder(int Fd, const std::string &Root, const std::string &Relative)
{
    const std::string folderPath = JoinPath(Root, Relative);
    TDirHandle dir(::fdopendir(Fd));
    if (!dir) {
        FolderProblem(folderPath, errno);
        ::close(Fd);
        return;
    }
    std::vector<TFileEntry> files;
    std::vector<std::string> folders;
    // SortOut and Classify reach names through Fd while dir owns it.
    SortOut(Fd, folderPath, ListNames(dir.get(), folderPath), files, folders);
    TakeFiles(files, Root, Relative);
    for (const std::string &name : folders) {
        const std::string path = JoinPath(folderPath, name);
        // Without recursion a subfolder is only listed as skipped, never opened.
        if (!Options.Recursive) {
            Skip(path, TWalkSkip::Folder, SFolderNotWalked);
            continue;
        }
        // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered.
        const int fd = ::openat(Fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            FolderProblem(path, errno);
            continue;
        }
        // MayEnter closes fd itself when it refuses.
        if (MayEnter(fd, path))
            WalkFolder(fd, Root, JoinPath(Relative, name));
    }
}

std::vector<std::string> TWalker::ListNames(DIR *Dir, const std::string &FolderPath)
{
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error, so errno is cleared before each
        // call to tell them apart.
        errno = 0;
        const dirent *entry = ::readdir(Dir);
        if (!entry) {
            if (errno != 0) // keep what was listed
                FolderProblem(FolderPath, errno);
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // std::string order is byte order, so the walk does not follow the file system's listing
    // order.
    std::sort(names.begin(), names.end());
    return names;
}

void TWalker::SortOut(int Fd, const std::string &FolderPath, const std::vector<std::string> &Names,
                      std::vector<TFileEntry> &Files, std::vector<std::string> &Folders)
{
    for (const std::string &name : Names) {
        const std::string path = JoinPath(FolderPath, name);
        struct stat st
        {
        };
        // AT_SYMLINK_NOFOLLOW shows a link as a link, so a link to a folder is never taken for a
        // folder.
        if (::fstatat(Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            Skip(path, TWalkSkip::Unreadable, SCannotRead + SystemReason(error));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            Folders.push_back(name);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // The target is stat'ed here; any failure is reported as a link to nothing. A link to
            // a regular file goes on with its target's stat, so its identity is the target's.
            if (::fstatat(Fd, name.c_str(), &st, 0) != 0) {
                Skip(path, TWalkSkip::LinkToNothing, SLinkToNothing);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                Skip(path, TWalkSkip::FolderLink, SFolderLinkNotFollowed);
                continue;
            }
        }
        if (!S_ISREG(st.st_mode)) {
            // After a link st is its target's, so the kind named is the target's.
            Skip(path, TWalkSkip::NotRegular, std::string(FileKindText(st.st_mode)) + SNotAFile);
            continue;
        }
        TFileEntry file;
        file.Name = name;
        // St is kept for the identity test in TakeFiles.
        file.St = st;
        Classify(Fd, file);
        Files.push_back(std::move(file));
    }
}

void TWalker::TakeFiles(const std::vector<TFileEntry> &Files, const std::string &Root,
                        const std::string &Relative)
{
    // Stems of taken files are gathered first, so an output is known whether it is listed before
    // or after its source.
    std::set<std::string> takenStems;
    for (const TFileEntry &file : Files)
        if (file.Taken)
            takenStems.insert(StemOf(file.Name));
    for (const TFileEntry &file : Files) {
        const std::string path = JoinPath(JoinPath(Root, Relative), file.Name);
        // Own files come first, so a name with the suffix beside a taken file is counted as the
        // tools' own even when it is no sound file.
        if (IsPartialName(file.Name) || IsOwnOutput(file, takenStems)) {
            Result.OwnFiles.push_back(path);
        } else if (!file.Taken) {
            Skip(path, file.Why, file.Reason);
        } else if (Options.HasProvenance && Options.HasProvenance(path)) {
            Result.OwnFiles.push_back(path);
        } else if (!SeenFiles.insert(IdOf(file.St)).second) {
            Skip(path, TWalkSkip::SeenBefore, SFileSeenBefore);
        } else {
            // Root and the path under it travel with the input so its output can mirror the folder
            // tree.
            Result.Inputs.push_back({path, Root, JoinPath(Relative, file.Name)});
        }
    }
}

} // namespace

bool IsPartialName(const std::string &Name)
{
    // Either the extension is .partial or the stem ends in .partial, so both NAME.wav.partial and
    // NAME.partial.wav count.
    return ExtensionOf(Name) == ".partial" || EndsWith(StemOf(Name), ".partial");
}

TWalkResult WalkInputs(const std::vector<std::string> &Paths, const TWalkOptions &Options)
{
    TWalker walker(Options);
    // One walker for all paths, in the order given, so the seen sets span the whole run.
    for (const std::string &path : Paths)
        walker.Given(path);
    return std::move(walker.Result);
}

std::string OwnFilesNote(const TWalkResult &Result)
{
    const size_t count = Result.OwnFiles.size();
    if (count == 0)
        return {};
    // 3 files give "3 files" and the text, then the first listed, quoted: a given file before any
    // found in a walk.
    return std::to_string(count) + (count == 1 ? " file" : " files") + SOwnFilesNotTaken
            + QuoteName(Result.OwnFiles.front());
}
