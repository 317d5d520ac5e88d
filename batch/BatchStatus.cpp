// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/BatchStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A path as its list of components, with whether it starts at the root kept apart.
struct TSpelling
{
    bool Absolute = false;
    std::vector<std::string> Parts;
};

TSpelling Spelling(const std::string &Path)
{
    TSpelling spelling;
    spelling.Absolute = !Path.empty() && Path.front() == '/';
    size_t at = 0;
    // The bound is <= so the part after the last slash is taken too; empty parts from repeated or
    // trailing slashes and "." parts are dropped, so "/a//./b/" gives Absolute with a and b.
    while (at <= Path.size()) {
        size_t slash = Path.find('/', at);
        if (slash == std::string::npos)
            slash = Path.size();
        std::string part = Path.substr(at, slash - at);
        if (!part.empty() && part != ".")
            spelling.Parts.push_back(std::move(part));
        at = slash + 1;
    }
    return spelling;
}

// Parts From to To joined by single slashes, with no leading slash.
std::string Joined(const std::vector<std::string> &Parts, size_t From, size_t To)
{
    std::string path;
    for (size_t i = From; i < To; ++i)
        path += (i == From ? "" : "/") + Parts[i];
    return path;
}

} // namespace

std::optional<double> SecondsLeft(const TBatchProgress &Progress)
{
    // The negated comparison also turns away an ElapsedSeconds that is NaN.
    if (Progress.FramesTotal == 0 || Progress.FramesDone == 0
        || !(Progress.ElapsedSeconds >= MinEstimateSeconds))
        return std::nullopt;
    // Checked first, so the unsigned subtraction below cannot wrap when the frames done run past
    // the total.
    if (Progress.FramesDone >= Progress.FramesTotal)
        return 0.0;
    const double toGo = double(Progress.FramesTotal - Progress.FramesDone);
    // 10 seconds for 1000 of 4000 frames gives 10 * 3000 / 1000 = 30 seconds.
    return Progress.ElapsedSeconds * toGo / double(Progress.FramesDone);
}

std::string ClockText(double Seconds)
{
    // Negative input counts as 0, and rounding up makes 0.2 seconds show as "0:01".
    const double whole = std::ceil(std::max(Seconds, 0.0));
    // Beyond any run's length; keeps the cast below defined.
    const unsigned long long total = whole < 1e12 ? static_cast<unsigned long long>(whole) : 0;
    char text[48];
    // 3725 seconds gives "1:02:05"; 125 gives "2:05".
    if (total < 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu", total / 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60,
                      total % 60);
    return text;
}

std::string BatchProgressText(const TBatchProgress &Progress)
{
    std::string text = std::to_string(Progress.FilesDone) + " of "
            + std::to_string(Progress.FilesTotal) + " done";
    if (const std::optional<double> left = SecondsLeft(Progress))
        text += ", " + ClockText(*left) + " left";
    return text;
}

std::string CommonFolder(const std::vector<std::string> &Paths)
{
    if (Paths.empty())
        return {};
    // The first path's folders are the starting guess; every path, the first included, can only
    // shorten it.
    TSpelling common = Spelling(Paths.front());
    if (!common.Parts.empty())
        common.Parts.pop_back(); // the file's own name
    for (const std::string &path : Paths) {
        const TSpelling other = Spelling(path);
        if (other.Absolute != common.Absolute)
            return {};
        // The folders of path: all its parts but its name.
        const size_t folders = other.Parts.empty() ? 0 : other.Parts.size() - 1;
        size_t shared = 0;
        // shared counts the leading folders both spell alike; the resize drops the rest, and one
        // path in the current folder leaves none.
        while (shared < std::min(folders, common.Parts.size())
               && other.Parts[shared] == common.Parts[shared])
            ++shared;
        common.Parts.resize(shared);
    }
    const std::string joined = Joined(common.Parts, 0, common.Parts.size());
    // Absolute paths sharing no folder give "/" alone.
    return common.Absolute ? "/" + joined : joined;
}

std::string ShownPath(const std::string &Path, const std::string &Folder)
{
    if (Folder.empty())
        return Path;
    const TSpelling folder = Spelling(Folder);
    const TSpelling path = Spelling(Path);
    // Path must be strictly longer than Folder, so the answer is never empty: Folder "cap" and
    // Path "cap/disc1/side1.wav" give "disc1/side1.wav", while Path "cap" comes back whole; Folder
    // "/" has no parts, so "/x/y" gives "x/y".
    if (folder.Absolute != path.Absolute || path.Parts.size() <= folder.Parts.size()
        || !std::equal(folder.Parts.begin(), folder.Parts.end(), path.Parts.begin()))
        return Path;
    return Joined(path.Parts, folder.Parts.size(), path.Parts.size());
}
