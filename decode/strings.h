#pragma once

// The two user texts kept in the string table, shared by the window and the
// command-line decoder. SConfirmOverwrite takes the file-name part for %s.
inline constexpr char SProcessedCountMismatch[]
        = "Error: Number of processed samples does not match data";
inline constexpr char SConfirmOverwrite[] = "OK to overwrite %s ?";
