// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/TagNote.h"

namespace {

// "RF64" and "AIFF" give "an ", "WAV" and "FLAC" give "a ", and so does an empty name.
std::string Article(const std::string &Container)
{
    // "an RF64", "a WAV": by how the name is said.
    return !Container.empty() && (Container[0] == 'R' || Container[0] == 'A') ? "an " : "a ";
}

} // namespace

std::string TagNoteText(const TTagNote &Note)
{
    // The shared tail: a Pictures note for "WAV" reads "pictures: not kept in a WAV output".
    const std::string in = " in " + Article(Note.Container) + Note.Container + " output";
    switch (Note.What) {
    case TTagNote::TWhat::Pictures:
        return "pictures: not kept" + in;
    case TTagNote::TWhat::Bext:
        return "bext chunk: not kept" + in;
    case TTagNote::TWhat::Fields:
        return "tags " + Note.Detail + ": not kept" + in;
    case TTagNote::TWhat::Tags:
        return "tags: not kept" + in + " (it holds none)";
    case TTagNote::TWhat::Provenance:
        return "decoding note: not kept" + in + " (it holds no tags)";
    case TTagNote::TWhat::ReadFailed:
        // Here the container is the input's, so the shared tail is not used.
        return "tags could not be read from " + Article(Note.Container) + Note.Container
                + " input, not kept: " + Note.Detail;
    case TTagNote::TWhat::WriteFailed:
        return "tags could not be written" + in + ": " + Note.Detail;
    }
    // Reached only for a value outside the enum.
    return {};
}
