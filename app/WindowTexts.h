#pragma once

// Texts of the window's own notes.
inline constexpr char SHelpPageNotOpened[]
        = "The help page could not be opened. You can open it by hand:";
inline constexpr char SHomePageNotOpened[]
        = "The home page could not be opened. You can open it in a web browser:";
