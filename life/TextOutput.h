// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "open/OutputFile.h"

#include <cstdio>
#include <string>

// Text into an output the life opened (a trace's rows, a plot), buffered, on
// a descriptor of its own. A failed write is remembered, not thrown.
class TTextOutput
{
public:
    TTextOutput() = default;
    ~TTextOutput();
    TTextOutput(const TTextOutput &) = delete;
    TTextOutput &operator=(const TTextOutput &) = delete;

    // False when File cannot be written through a stream of its own.
    bool Open(const TOutputFile &File);
    // False once any write has failed.
    bool Write(const std::string &Text);
    // Flushes and closes; false when anything written was lost.
    bool Close();
    bool IsOpen() const { return Stream != nullptr; }

private:
    std::FILE *Stream = nullptr;
    bool Failed = false;
};
