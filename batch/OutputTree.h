// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Outputs under an output folder (--output-dir) at their inputs' relative
// paths: the path, and the folders on the way to it.

struct TTreeOutput
{
    // OutputDir/<the input's folders>/<its name under the output rule>;
    // empty when refused.
    std::string Path;
    // The folders between OutputDir and the output ("disc1/side A"), made by
    // MakeOutputFolders; empty for an output right in OutputDir.
    std::string Folders;
    std::string Error; // why it is refused, a text about the input that does not name it
};

// Where the input at RelativePath (see TWalkInput) goes under OutputDir: its
// folders as they are and its name as the tools name an output beside its
// input (DecodedName with Suffix, then WritableName). Empty and "."
// components are dropped. Refused, so that nothing lands outside OutputDir:
// an absolute RelativePath, one with a ".." component, one that ends in a
// folder ("a/", "a/."), and standard input, which has no path to mirror.
TTreeOutput OutputUnder(const std::string &OutputDir, const std::string &RelativePath,
                        const std::string &Suffix = "_dec");

// Why a folder for outputs could not be had: the folder, and the text about
// it (which does not name it). Empty Text: none refused.
struct TFolderRefusal
{
    std::string Folder;
    std::string Text;

    bool Refused() const { return !Text.empty(); }
};

// Makes OutputDir with its parents where missing (following links on the way
// to it: the user named it), then Folders inside it, one at a time and never
// through a link: a symbolic link met inside OutputDir is refused, as is
// anything on the way that is not a folder. Folders made by another thread
// or process meanwhile are fine.
TFolderRefusal MakeOutputFolders(const std::string &OutputDir, const std::string &Folders);
