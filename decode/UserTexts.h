#pragma once

// The texts the window and cxdecode show the user, shared so that both say the
// same. The "...: " texts are followed by the full path concerned.

// Input and output checks.
inline constexpr char SCannotOpen[] = "Cannot open: ";
inline constexpr char SNoRiffFile[] = "No RIFF File: ";
inline constexpr char SNoWavFile[] = "No WAV File: ";
inline constexpr char SNoFmtChunk[] = "No fmt chunk in WAV File: ";
inline constexpr char SFmtTooShort[] = "fmt chunk too short in WAV File: ";
inline constexpr char SNoDataChunk[] = "No data chunk in WAV File: ";
inline constexpr char SFormatNotSupported[] = "Not supported audio format: ";
inline constexpr char SChannelsNotSupported[] = "Not supported number of audio channels: ";
inline constexpr char SRateNotSupported[] = "Not supported sampling rate: ";
inline constexpr char SCannotAccess[] = "Cannot access: ";
inline constexpr char SStretchOutside[] = "The stretch starts after the end of the capture: ";
inline constexpr char SStretchEmpty[] = "The stretch holds no whole frame: ";
inline constexpr char SOutputExists[] = "Output exists, not overwritten (use --force): ";
inline constexpr char SOutputIsLink[]
        = "Output is a symbolic link, neither written through nor replaced: ";
// Why an output is refused, after "Cannot access: " and its name.
inline constexpr char SIsAnInput[] = "it is one of the inputs";
inline constexpr char SIsAnotherOutput[] = "another output of this run has that name";

// The decode job, one text per result.
inline constexpr char SWorking[] = "Working";
inline constexpr char SDone[] = "Done";
inline constexpr char SAborted[] = "aborted";
inline constexpr char SWrongChannelCount[] = "Error: Input file must have 2 audio channels";
inline constexpr char SUnsupportedEncoding[]
        = "Error: Input file must have 16, 24 or 32 bit samples";
inline constexpr char SProcessedCountMismatch[]
        = "Error: Number of processed samples does not match data";
inline constexpr char SIncompleteOutput[]
        = "Error: Output file incomplete: not all data could be written";
inline constexpr char SInputReadError[] = "Error: Input file could not be read completely";
inline constexpr char SWrongFrameSize[]
        = "Error: Input file frame size (block align) does not match 2 channels of its samples";

// Samples a finished job had to change, after ", " and the count.
inline constexpr char SNonFiniteSamples[] = " non-finite input samples written as 0";
inline constexpr char SSamplesClipped[] = " samples clipped";
inline constexpr char SBeyondFullScale[] = " samples beyond full scale";
inline constexpr char SDamagedInput[] = " damaged input samples";

// Runs over many files (cxdecode): why a file a folder holds is not taken,
// after its path and ": ".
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

// The capture metadata of the LaserDisc tool chain (NAME.tbc.db,
// NAME.tbc.json), each followed by the file's name and, in brackets, what
// was found there.
inline constexpr char SCaptureMetaDamaged[] = "Capture metadata damaged: ";
inline constexpr char SCaptureMetaIncomplete[] = "Capture metadata incomplete: ";
inline constexpr char SCaptureMetaBadValue[] = "Capture metadata holds an impossible value: ";
inline constexpr char SCaptureMetaInconsistent[] = "Capture metadata contradicts itself: ";
// The metadata against the .pcm, followed by "NAME counts N frames, NAME holds M".
inline constexpr char SCaptureMetaOtherCapture[]
        = "Capture metadata from another capture (more than a field apart): ";
inline constexpr char SCaptureMetaLengthNear[]
        = "Capture metadata and .pcm differ by less than a field (the last segment ends with "
          "the .pcm): ";
// A capture whose metadata gives no CX status, said once.
inline constexpr char SCxNoVbi[] = "The capture's metadata holds no VBI codes, so no CX status "
                                   "(the tool chain's VBI step adds them): decoded with --mode "
                                   "and --level";
inline constexpr char SCxNoStatusCode[] = "No field of the capture carries a CX status code "
                                          "(VBI line 16): decoded with --mode and --level";
// Between the ends of a range of times or frames.
inline constexpr char SRangeDash[] = "\u2013";
