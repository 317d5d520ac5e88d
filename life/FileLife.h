// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "life/FileReport.h"
#include "life/LifeEvents.h"
#include "open/OutputFile.h"
#include "open/OutputRule.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One file's life, the same for every ability of the tools (a decode, an
// encode, a calibration and the files they write beside it):
// - plan: each output is checked under the run's output rule before any work;
// - open: outputs are opened in plan order, each file created anew under its
//   partial name;
// - commit: after complete work every output gets its name; otherwise (a
//   failure, a stop) each partial file that holds something is kept and
//   named, one that holds nothing is removed;
// - report: every message goes to the events as it is given and into the
//   one report, which the events get when the life ends.
// The ability does its own work between open and commit.
class TFileLife
{
public:
    // Input: as the user named it. Verb: what the work makes of it
    // ("decoded", "encoded", "written"), for the texts.
    TFileLife(TLifeEvents &Events, const std::atomic<bool> &Stop, std::string Input,
              std::string Verb);
    ~TFileLife();
    TFileLife(const TFileLife &) = delete;
    TFileLife &operator=(const TFileLife &) = delete;

    // Plan: checks output RuleIndex of Rule, which messages call Role
    // ("output", "trace", "plot"). Its slot, or none: refused (an error
    // given), or, with SkipExisting, a file is at its name already (the file
    // is skipped, a summary line says so). The first output planned is the
    // report's Output.
    std::optional<size_t> PlanOutput(const TOutputRule &Rule, size_t RuleIndex,
                                     const std::string &Role, bool SkipExisting = false);
    const TOutputTarget &Target(size_t Slot) const;
    // How texts name output Slot: "standard output", or its quoted name.
    std::string Shown(size_t Slot) const;

    // Open: false, with the error given (a stop during a FIFO's wait, a
    // partial file another run holds: skipped where outputs that exist are,
    // the system's reason).
    bool Open(size_t Slot);
    TOutputFile &File(size_t Slot);
    // Whether Slot holds anything worth keeping after a failure (set by the
    // work: an output with no frames, a trace with no rows holds nothing).
    void SetHoldsNothing(size_t Slot, bool Nothing = true);

    // Messages about the input; Say names what a message is about (see
    // TFileMessage::Subject).
    void Error(const std::string &Text) { Say(TSeverity::Error, ShownInput(FReport.Input), Text); }
    void Warning(const std::string &Text)
    {
        Say(TSeverity::Warning, ShownInput(FReport.Input), Text);
    }
    void Note(const std::string &Text) { Say(TSeverity::Note, ShownInput(FReport.Input), Text); }
    void Detail(const std::string &Text)
    {
        Say(TSeverity::Detail, ShownInput(FReport.Input), Text);
    }
    void Summary(const std::string &Text) { Say(TSeverity::Summary, {}, Text); }
    void Say(TSeverity Severity, const std::string &Subject, const std::string &Text);
    void Say(const TFileMessage &Message) { Say(Message.Severity, Message.Subject, Message.Text); }
    // A note on the input that the file is skipped, not failed.
    void Skip(const std::string &Text);
    bool HasFailed() const { return Failed; }
    bool StopRequested() const { return Stop.load(std::memory_order_relaxed); }
    const std::atomic<bool> &StopFlag() const { return Stop; }
    TLifeEvents &Events() { return FEvents; }

    // The report so far, for the work to fill in what it did.
    TFileReport &Report() { return FReport; }

    // Commit. Complete: the work did all it was asked, without an error. A
    // stop overrides it (a stopped life never names its files). Force: an
    // existing regular file at a name is replaced. True when every output
    // got its name; otherwise each partial file is kept and named, or
    // removed when it holds nothing.
    bool Commit(bool Complete, bool Force);
    // Ends the life: sets the status and gives the events the report.
    const TFileReport &End();
    // Both, for a work with nothing to say after its commit.
    const TFileReport &Finish(bool Complete, bool Force)
    {
        Commit(Complete, Force);
        return End();
    }

private:
    struct TSlot
    {
        std::string Role;
        TOutputTarget Target;
        TOutputFile File;
        bool Opened = false;
        bool HoldsNothing = false;
    };

    bool CommitAll(bool Force);
    void KeepAll();
    // Under SkipExisting: whether a regular file is now at Slot's name, done
    // by another run since the plan; the file is then skipped.
    bool DoneElsewhere(size_t Slot);
    // Removes every partial file the life opened: its work is another's.
    void DiscardAll();

    TLifeEvents &FEvents;
    const std::atomic<bool> &Stop;
    const std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
    const std::string Verb;
    std::vector<std::unique_ptr<TSlot>> Slots;
    TFileReport FReport;
    bool SkipExisting = false; // files done before, or in progress elsewhere, are skipped
    bool Failed = false;
    bool Skipped = false;
    bool Committed = false;
    bool Ended = false;
};
