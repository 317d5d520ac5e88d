// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/RunPlan.h"

#include "base/NumberText.h"
#include "base/QuoteName.h"
#include "batch/FolderWalk.h"
#include "batch/OutputTree.h"
#include "batch/SettingsFile.h"
#include "tags/Provenance.h"

namespace {

// Mode and level for each input from the settings file; false when the file
// cannot be read or holds a mistake.
bool PlanSettings(const std::string &SettingsPath, TRunPlan &Plan)
{
    TSettingsFile settings;
    TSettingsProblem problem;
    // A settings file that cannot be read gives one error at the place the problem names and no
    // settings at all, and PlanRun then refuses the run.
    if (!settings.Read(SettingsPath, problem)) {
        Plan.Messages.push_back({TSeverity::Error, problem.Where, problem.What});
        return false;
    }
    // LineOf is read as one entry per input in input order, and Settings grows in step, so
    // Settings.size() - 1 is the index of the input just matched.
    const TSettingsMatch match = settings.Match(Plan.Files.Inputs);
    for (const std::optional<size_t> &line : match.LineOf) {
        if (!line) {
            // An input with no line gets an empty slot, and the command's mode and level apply to
            // it.
            Plan.Settings.emplace_back();
            continue;
        }
        const TSettingsLine &found = settings.Lines()[*line];
        // Where reads as the quoted path, a colon and the line number.
        const std::string where = QuoteName(SettingsPath) + ":" + std::to_string(found.LineNumber);
        Plan.Settings.push_back(TInputSettings {found.Mode, found.LevelDb, where});
        Plan.Messages.push_back(
                {TSeverity::Detail, ShownInput(Plan.Files.Inputs[Plan.Settings.size() - 1]),
                 std::string(CXModeName(found.Mode)) + NumberText(" at %.1f dB", found.LevelDb)
                         + ", as " + where + " says"});
    }
    // Lines that match no input are warnings, not errors, so the run goes on.
    for (const TSettingsProblem &unused : match.Unused)
        Plan.Messages.push_back({TSeverity::Warning, unused.Where, unused.What});
    return true;
}

} // namespace

TRunPlan PlanRun(const TRunRequest &Request)
{
    TRunPlan plan;
    TWalkOptions walk;
    walk.Recursive = Request.Recursive;
    walk.OutputDir = Request.OutputDir;
    walk.Suffix = Request.Suffix;
    walk.OwnNamedFiles = Request.SkipOwnNamedFiles;
    // A file counts as the tools' own when its provenance can be read.
    walk.HasProvenance = [](const std::string &Path) { return ReadProvenance(Path).has_value(); };
    const TWalkResult found = WalkInputs(Request.Paths, walk);
    for (const TWalkSkipped &skipped : found.Skipped)
        plan.Messages.push_back({TSeverity::Note, QuoteName(skipped.Path), skipped.Reason});
    // The tools' own files that were left out are told in one note with no subject, not one note
    // per file.
    if (const std::string note = OwnFilesNote(found); !note.empty())
        plan.Messages.push_back({TSeverity::Note, {}, note});
    // A folder that cannot be read fails the run, but planning goes on with the inputs that were
    // found.
    for (const TWalkProblem &problem : found.Unreadable) {
        plan.Messages.push_back({TSeverity::Error, QuoteName(problem.Path), problem.Text});
        plan.Failed = true;
    }

    TRunFiles &files = plan.Files;
    files.Trace = Request.Trace;
    files.AlsoRead = Request.AlsoRead;
    files.OutputDir = Request.OutputDir;
    for (const TWalkInput &input : found.Inputs) {
        // An Output that was given is used as it is; otherwise OutputDir maps the input's relative
        // path below it, and failing that the output goes beside its input with Suffix.
        std::string output = Request.Output, folders;
        if (output.empty() && !Request.OutputDir.empty()) {
            const TTreeOutput under
                    = OutputUnder(Request.OutputDir, input.RelativePath, Request.Suffix);
            // An input whose output cannot be placed is dropped with an error; the other inputs
            // are still planned.
            if (!under.Error.empty()) {
                plan.Messages.push_back({TSeverity::Error, ShownInput(input.Path), under.Error});
                plan.Failed = true;
                continue;
            }
            output = under.Path;
            folders = under.Folders;
        } else if (output.empty()) {
            output = OutputNameBeside(input.Path, Request.Suffix);
        }
        // A non-empty Root marks an input found in a folder, which makes the run a batch even with
        // one input.
        plan.Batch = plan.Batch || !input.Root.empty();
        files.Inputs.push_back(input.Path);
        files.Outputs.push_back(output);
        files.OutputFolders.push_back(folders);
    }
    plan.Batch = plan.Batch || files.Inputs.size() > 1;
    // Nothing found is no run done: a mistyped folder must not pass for one.
    if (files.Inputs.empty() && !plan.Failed) {
        // This is said only when no other error came first, so an unreadable folder is not
        // followed by a second error; without -r the text points at walking subfolders.
        plan.Messages.push_back({TSeverity::Error,
                                 {},
                                 Request.Recursive
                                         ? "no sound file to decode"
                                         : "no sound file to decode (-r walks subfolders)"});
        plan.Failed = true;
    }

    // Without a settings file every input gets an empty slot, which keeps Settings at one entry
    // per input.
    if (Request.SettingsPath.empty()) {
        plan.Settings.resize(files.Inputs.size());
    } else if (!PlanSettings(Request.SettingsPath, plan)) {
        // Refusing returns at once, so no output folder is made.
        plan.Refused = plan.Failed = true;
        return plan;
    }
    // The output folder before the run, so that a log may go into it.
    if (!Request.OutputDir.empty() && !files.Inputs.empty()) {
        // When no input was found, no folder is made.
        const TFolderRefusal refusal = MakeOutputFolders(Request.OutputDir, {});
        if (refusal.Refused()) {
            plan.Messages.push_back({TSeverity::Error, QuoteName(refusal.Folder), refusal.Text});
            plan.Refused = plan.Failed = true;
            return plan;
        }
    }
    return plan;
}
