#pragma once

// Texts only the window shows; the texts it shares with cxdecode are in
// decode/UserTexts.h.
inline constexpr char SNoFileSelected[] = "no file selected";
// %s takes the file-name part of the chosen output.
inline constexpr char SConfirmOverwrite[] = "OK to overwrite %s ?";
