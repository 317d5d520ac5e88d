// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/FileLife.h"

#include "base/MessageBody.h"
#include "base/QuoteName.h"
#include "base/SystemReason.h"
#include "decode/JobTexts.h"
#include "open/OutputRuleTexts.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

TFileLife::TFileLife(TLifeEvents &Events, const std::atomic<bool> &Stop, std::string Input,
                     std::string Verb)
    : FEvents(Events)
    , Stop(Stop)
    , Verb(std::move(Verb))
{
    FReport.Input = std::move(Input);
}

TFileLife::~TFileLife() = default;

std::optional<size_t> TFileLife::PlanOutput(const TOutputRule &Rule, size_t RuleIndex,
                                            const std::string &Role, bool SkipExisting)
{
    // Slots are held by pointer, so a slot's Target and File stay at one address as Slots grows,
    // and references from Target and File remain valid.
    auto slot = std::make_unique<TSlot>();
    slot->Role = Role;
    // Once any output asks for it, skip-existing holds for the whole life, including the checks in
    // Open and CommitAll.
    this->SkipExisting = this->SkipExisting || SkipExisting;
    const TOutputRefusalText refusal = Rule.Check(RuleIndex, slot->Target);
    // The report names the first output planned, even when that output is refused.
    if (Slots.empty())
        FReport.Output = slot->Target.Name;
    // An output gets its name only when it is complete: one that exists is a
    // file done by an earlier run. Only after the rule: an input or another
    // output of this run at that name is no file done.
    if (refusal.Refused() && SkipExisting && slot->Target.Exists) {
        Skip("skipped, the output exists: " + QuoteName(slot->Target.Name));
        return std::nullopt;
    }
    if (refusal.Refused()) {
        Say(TSeverity::Error, ShownOutput(refusal.About), refusal.Text);
        return std::nullopt;
    }
    // A refused output gets no slot, so slot indices count only the outputs accepted.
    Slots.push_back(std::move(slot));
    return Slots.size() - 1;
}

const TOutputTarget &TFileLife::Target(size_t Slot) const
{
    return Slots.at(Slot)->Target;
}

std::string TFileLife::Shown(size_t Slot) const
{
    const TOutputTarget &target = Target(Slot);
    return target.Kind == TTargetKind::StandardOutput ? ShownOutput("-") : QuoteName(target.Name);
}

bool TFileLife::Open(size_t Slot)
{
    TSlot &slot = *Slots.at(Slot);
    // Opened marks that a partial file now exists, which DiscardAll and KeepAll must remove or
    // keep.
    if (slot.File.Open(slot.Target)) {
        slot.Opened = true;
        // Another run may have finished the file since the plan.
        if (SkipExisting && DoneElsewhere(Slot)) {
            // This removes every partial opened so far in this life, this one included, and the
            // Skip already said makes the file end Skipped.
            DiscardAll();
            return false;
        }
        return true;
    }
    const int error = slot.File.Error();
    const bool file = slot.Target.Kind == TTargetKind::File;
    // An interrupted open while a stop is pending is reported as aborted, not as an access error.
    if (error == EINTR && StopRequested())
        Say(TSeverity::Error, Shown(Slot), SAborted);
    else if (file && error == EWOULDBLOCK) {
        // A run after an interruption leaves it to the run that holds it.
        const std::string text
                = "in progress elsewhere: another run writes " + QuoteName(slot.Target.WritePath);
        // Under skip-existing, a partial held by another run ends this file as Skipped rather than
        // Failed.
        if (SkipExisting)
            Skip(text);
        else
            Error(text);
    } else if (file && error == EEXIST)
        Say(TSeverity::Error, QuoteName(slot.Target.WritePath),
            MessageBody(SCannotAccess) + ": the partial file's name is taken by something else");
    else
        Say(TSeverity::Error, Shown(Slot), MessageBody(SCannotAccess) + SystemReason(error));
    return false;
}

TOutputFile &TFileLife::File(size_t Slot)
{
    return Slots.at(Slot)->File;
}

void TFileLife::SetHoldsNothing(size_t Slot, bool Nothing)
{
    Slots.at(Slot)->HoldsNothing = Nothing;
}

void TFileLife::Say(TSeverity Severity, const std::string &Subject, const std::string &Text)
{
    // Any error fails the life, which blocks Commit and makes End report Failed even after a
    // successful commit.
    if (Severity == TSeverity::Error)
        Failed = true;
    const TFileMessage message {Severity, Subject, Text};
    FReport.Messages.push_back(message);
    FEvents.Message(message);
}

void TFileLife::Skip(const std::string &Text)
{
    Skipped = true;
    Note(Text);
}

bool TFileLife::Commit(bool Complete, bool Force)
{
    // Commit acts once; later calls only return whether the first one succeeded.
    if (Committed)
        return FReport.Status == TFileStatus::Done;
    Committed = true;
    // A stop, an earlier error or a skip overrides the caller's Complete.
    Complete = Complete && !StopRequested() && !Failed && !Skipped;
    if (Complete && CommitAll(Force)) {
        FReport.Status = TFileStatus::Done;
        return true;
    }
    // Any failed or incomplete commit leaves the partials to KeepAll, which removes those that
    // hold nothing.
    KeepAll();
    FReport.Status = TFileStatus::Failed;
    return false;
}

const TFileReport &TFileLife::End()
{
    if (Ended)
        return FReport;
    // A life ended without a commit commits as incomplete, so its partials are kept or removed as
    // above.
    if (!Committed)
        Commit(false, false);
    Ended = true;
    FReport.Seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    // An error said after the commit (a calibration's refusal beside its
    // plot) still fails the file.
    if (FReport.Status != TFileStatus::Done || Failed)
        FReport.Status = StopRequested() ? TFileStatus::Stopped
                : Skipped && !Failed     ? TFileStatus::Skipped
                                         : TFileStatus::Failed;
    FEvents.Ended(FReport);
    return FReport;
}

bool TFileLife::CommitAll(bool Force)
{
    // All or none as far as can be seen before: a name taken since the plan
    // keeps every output partial, or, where a file done counts as done,
    // leaves it to the run that took it.
    if (!Force) {
        // Every final name is checked before any file is renamed, and lstat counts a link or other
        // entry there as taken. A taken name stops the commit with no output committed.
        for (size_t i = 0; i < Slots.size(); ++i) {
            const TSlot &slot = *Slots[i];
            struct stat entry
            {
            };
            if (slot.Target.Kind != TTargetKind::File
                || ::lstat(slot.Target.Name.c_str(), &entry) != 0)
                continue;
            // Under skip-existing, a regular file at the name is taken as another run's finished
            // work, and every partial of this life is removed.
            if (SkipExisting && DoneElsewhere(i)) {
                DiscardAll();
                return false;
            }
            Say(TSeverity::Error, Shown(i),
                MessageBody(SOutputExists) + "; " + Verb + " into "
                        + QuoteName(slot.Target.WritePath));
            return false;
        }
    }
    for (size_t i = 0; i < Slots.size(); ++i) {
        TSlot &slot = *Slots[i];
        // Slots are committed one by one. A failure part way leaves earlier slots committed
        // (Opened false) and the rest to KeepAll as partials.
        slot.File.Close();
        if (slot.File.Commit(Force)) {
            slot.Opened = false;
            continue;
        }
        // errno is read right after the failed commit, before Say or QuoteName can change it.
        const int error = errno;
        const std::string partial = QuoteName(slot.Target.WritePath);
        if (error == EEXIST)
            Say(TSeverity::Error, Shown(i),
                MessageBody(SOutputExists) + "; " + Verb + " into " + partial);
        else
            Say(TSeverity::Error, Shown(i),
                MessageBody(SCannotAccess) + SystemReason(error) + "; " + Verb + " into "
                        + partial);
        return false;
    }
    return true;
}

bool TFileLife::DoneElsewhere(size_t Slot)
{
    const TSlot &slot = *Slots.at(Slot);
    struct stat entry
    {
    };
    // Only a regular file counts as done elsewhere; a link, folder or device at the name does not.
    if (slot.Target.Kind != TTargetKind::File || ::lstat(slot.Target.Name.c_str(), &entry) != 0
        || !S_ISREG(entry.st_mode))
        return false;
    Skip("skipped, another run finished it meanwhile: " + QuoteName(slot.Target.Name));
    return true;
}

void TFileLife::DiscardAll()
{
    for (const std::unique_ptr<TSlot> &held : Slots) {
        TSlot &slot = *held;
        // Only opened file targets have a partial on disk; standard output is closed but nothing
        // is unlinked.
        const bool partial = slot.Opened && slot.Target.Kind == TTargetKind::File;
        slot.File.Close();
        slot.Opened = false;
        if (partial)
            ::unlink(slot.Target.WritePath.c_str());
    }
}

void TFileLife::KeepAll()
{
    for (const std::unique_ptr<TSlot> &held : Slots) {
        TSlot &slot = *held;
        // A slot never opened, or not a file, leaves nothing behind and is only closed.
        if (!slot.Opened || slot.Target.Kind != TTargetKind::File) {
            slot.File.Close();
            continue;
        }
        slot.Opened = false;
        struct stat st
        {
        };
        // The size is read through the descriptor before closing. An empty partial, or one marked
        // HoldsNothing, is removed. If the unlink fails, the partial is kept and reported like any
        // other.
        const bool empty = ::fstat(slot.File.Fd(), &st) == 0 && st.st_size == 0;
        slot.File.Close();
        // Nothing of the work in it: no file to leave behind.
        if ((slot.HoldsNothing || empty) && ::unlink(slot.Target.WritePath.c_str()) == 0)
            continue;
        FReport.KeptPartials.push_back(slot.Target.WritePath);
        Note("partial " + slot.Role + " kept: " + QuoteName(slot.Target.WritePath));
    }
}
