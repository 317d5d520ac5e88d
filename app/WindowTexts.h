#pragma once

// Texts only the window shows; the texts it shares with cxdecode are in
// decode/UserTexts.h.
inline constexpr char SNoFileSelected[] = "no file selected";
// %s takes the file-name part of the chosen output.
inline constexpr char SConfirmOverwrite[] = "OK to overwrite %s ?";
inline constexpr char SHelpPageNotOpened[]
        = "The help page could not be opened. You can open it by hand:";
inline constexpr char SHomePageNotOpened[]
        = "The home page could not be opened. You can open it in a web browser:";
