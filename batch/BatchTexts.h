// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts of runs over many files (cxdecode): the folder walk, the output
// tree, the run log and the settings file.

// The folder walk: why a file a folder holds is not taken, after its path
// and ": ".
inline constexpr char SNotSoundFile[] = "not a sound file the tools read";
inline constexpr char SNotAFile[] = ", not a file";
// Before "NAME.tbc.json or NAME.tbc.db)".
inline constexpr char SNoCaptureMetadata[] = "a .pcm without capture metadata beside it (";
inline constexpr char SLinkToNothing[] = "a symbolic link to nothing";
inline constexpr char SFolderLinkNotFollowed[] = "a symbolic link to a folder, not followed";
inline constexpr char SFolderNotWalked[] = "a folder (folders are walked with --recursive)";
inline constexpr char SIsOutputFolder[] = "the output folder of this run, not walked";
inline constexpr char SFileSeenBefore[] = "already an input of this run under another name";
inline constexpr char SFolderSeenBefore[] = "already walked in this run";
inline constexpr char SCannotRead[] = "cannot be read";
inline constexpr char SCannotReadFolder[] = "Cannot read folder: ";
// After the count of files and " file(s)", and before the first of them.
inline constexpr char SOwnFilesNotTaken[]
        = " the tools wrote (outputs and partial files), not taken as inputs, e.g. ";

// Outputs under an output folder: why an input's path cannot be mirrored
// there, after the path and ": ", and why a folder for it cannot be made.
inline constexpr char SAbsoluteNotMirrored[]
        = "an absolute path cannot be mirrored under the output folder";
inline constexpr char SLeadsOutside[] = "a path with \"..\" would lead outside the output folder";
inline constexpr char SNamesAFolder[] = "it names a folder, not a file";
inline constexpr char SCannotMakeFolder[] = "Cannot make the output folder: ";
inline constexpr char SFolderIsLink[]
        = "Output folder on the way is a symbolic link, not written through: ";
inline constexpr char SNotAFolder[] = ": it exists and is not a folder";

// The run log, before its path.
inline constexpr char SLogNameRefused[]
        = "The log's name must end in .csv (CSV) or .jsonl or .json (JSON Lines): ";
inline constexpr char SLogIsLink[] = "Log is a symbolic link, not written through: ";
inline constexpr char SLogNotALog[]
        = "Log exists and is not a run log of this form, not appended to: ";
inline constexpr char SCannotWriteLog[] = "Cannot write the log: ";
// After the log's path, ": it is " and what it is ("a FIFO").
inline constexpr char SNotARegularFile[] = ", not a regular file";

// The settings file (--settings): before its path, and after its path and
// ":LINE: ".
inline constexpr char SCannotReadSettings[] = "Cannot read the settings: ";
inline constexpr char SSettingsTooLong[] = ": longer than a settings file may be";
inline constexpr char SSettingsFields[] = "expected INPUT, MODE, LEVEL (three fields separated by "
                                          "commas; a name that holds a comma goes in quotes)";
inline constexpr char SSettingsNoInput[] = "no input named";
inline constexpr char SSettingsOpenQuote[] = "a quote is not closed";
inline constexpr char SSettingsAfterQuote[] = "text after a closing quote";
inline constexpr char SSettingsMode[] = "the mode must be cx20 or cx15, not ";
inline constexpr char SSettingsLevel[] = "the level must be a number of dB ";
inline constexpr char SSettingsSameInput[] = "names the same input as line ";
inline constexpr char SSettingsUnused[] = "names no input of this run: ";
