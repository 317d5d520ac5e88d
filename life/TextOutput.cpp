// SPDX-License-Identifier: GPL-3.0-or-later
#include "life/TextOutput.h"

#include <unistd.h>

TTextOutput::~TTextOutput()
{
    Close();
}

bool TTextOutput::Open(const TOutputFile &File)
{
    // Reopening closes any earlier stream first, and Failed is reset only after that, so a loss in
    // the earlier stream is not carried into the new one.
    Close();
    Failed = false;
    const int fd = File.Duplicate();
    Stream = fd < 0 ? nullptr : ::fdopen(fd, "w");
    // When fdopen fails, the duplicate descriptor is still ours to close; once fdopen succeeds,
    // the fclose in Close releases it.
    if (!Stream && fd >= 0)
        ::close(fd);
    Failed = Stream == nullptr;
    return !Failed;
}

bool TTextOutput::Write(const std::string &Text)
{
    if (!Stream || std::fputs(Text.c_str(), Stream) < 0)
        Failed = true;
    return !Failed;
}

bool TTextOutput::Close()
{
    if (Stream && std::fclose(Stream) != 0)
        Failed = true;
    Stream = nullptr;
    return !Failed;
}
