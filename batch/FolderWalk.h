// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

// The inputs of a run from the paths given on its command line.
//
// A path that is not a folder is taken as it is (the open says what is wrong
// with it), unless OwnNamedFiles asks to leave out the tools' own files
// there too (see below). A folder is walked: its own files, and with Recursive its
// folders' too, in byte order of the names, a folder's files before its
// folders, so that every machine walks a tree alike. Of the files a folder
// holds, it takes those whose first bytes announce a container the tools read
// (see base/AnnouncedContainer.h), and a NAME.pcm beside ld-decode's capture
// metadata NAME.tbc.json or NAME.tbc.db. It never takes:
// - files the tools wrote (OwnFiles): partial names ("x_dec.partial.wav",
//   ".cx-<16 hex>.partial.wav"); a name with Suffix before its extension
//   whose source is beside it (a_dec.wav or a_dec.flac beside a.wav, a.flac,
//   a.aiff or a.pcm that the walk would take); any file HasProvenance says
//   the tools wrote;
// - a container the tools recognise but do not read (BW64), listed in
//   Skipped;
// - anything but a regular file (a FIFO or device is never opened), links to
//   folders (never followed, so no link leads out of the tree or round in a
//   loop), the output folder wherever it lies in the tree, and a file or
//   folder the walk met before (compared by device and inode): these are
//   listed in Skipped, each once, with the reason.
// A folder that cannot be read is reported in Unreadable and the walk goes
// on. A folder given on the command line is opened even through a link: the
// user named it. Names are bytes: nothing here needs them to be UTF-8.

struct TWalkInput
{
    std::string Path; // to open: as given, or Root joined with RelativePath
    std::string Root; // the folder given it was found under; empty for a path given as a file
    // Where it lies under Root ("disc1/side1.wav"), for an output tree that
    // mirrors it; a path given as a file has its file-name part.
    std::string RelativePath;
};

enum class TWalkSkip {
    NotSound, // its head announces no container the tools read
    NotRead, // its head announces a container the readers do not take (BW64)
    RawWithoutMetadata, // a .pcm without capture metadata beside it
    NotRegular, // a FIFO, device or socket
    LinkToNothing,
    FolderLink, // a link to a folder
    Folder, // a folder, met without Recursive
    OutputFolder,
    SeenBefore, // a file or folder the run already has under another name
    Unreadable, // a file whose head could not be read
};

struct TWalkSkipped
{
    std::string Path;
    TWalkSkip Why = TWalkSkip::NotSound;
    std::string Reason; // the user text, to follow the path and ": "
};

struct TWalkProblem
{
    std::string Path; // a folder that could not be read
    std::string Text; // why, a text that does not name it
};

struct TWalkResult
{
    std::vector<TWalkInput> Inputs; // in the order given, each folder's in walk order
    std::vector<TWalkSkipped> Skipped;
    std::vector<std::string> OwnFiles; // outputs and partial files of the tools, not taken
    std::vector<TWalkProblem> Unreadable;
};

struct TWalkOptions
{
    bool Recursive = false;
    // The run's output folder, never walked (it need not exist yet); empty
    // when outputs go beside their inputs.
    std::string OutputDir;
    std::string Suffix = "_dec"; // of the outputs' names
    // Whether the file at Path carries a note that the tools wrote it; asked
    // only of files the walk would otherwise take. May be empty.
    std::function<bool(const std::string &Path)> HasProvenance;
    // Paths given as files are held to the same test as a folder's files: a
    // partial name, a name with Suffix whose source (any sound file whose
    // name is the same without Suffix, by content) is beside it, or a file
    // HasProvenance says the tools wrote, goes to OwnFiles, not Inputs. For a
    // run again over outputs named on its command line (*.wav).
    bool OwnNamedFiles = false;
};

TWalkResult WalkInputs(const std::vector<std::string> &Paths, const TWalkOptions &Options);

// The one note for a run's OwnFiles: their count and the first of them, or
// empty when there are none.
std::string OwnFilesNote(const TWalkResult &Result);

// Whether Name (a file-name part) is one the tools give a file while they
// write it (see PartialName in open/OutputNames.h).
bool IsPartialName(const std::string &Name);
