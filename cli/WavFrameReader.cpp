/*
 * Reads an accepted WAV input through two handles. TWavFileIn parses and checks the head, and a
 * separate read-only descriptor serves positioned pread calls, so Read keeps no file position of
 * its own. Open must succeed before Read returns any frames. The frame count is the smaller of
 * what the data chunk claims and what the file really holds past the data start, in whole frames.
 */
#include "cli/WavFrameReader.h"

#include "decode/UserTexts.h"
#include "decode/inputcheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

TWavFrameReader::TWavFrameReader()
    : In(std::make_unique<TWavFileIn>())
{ }

TWavFrameReader::~TWavFrameReader()
{
    if (Fd >= 0)
        close(Fd);
}

bool TWavFrameReader::Open(const std::string &Path, std::string &Error)
{
    In->Filename = Path;
    const TInputAcceptance accepted = AcceptInput(*In);
    // A JobRefuses text follows the path; the other refusal texts end with it.
    if (accepted.Result == TInputCheck::JobRefuses) {
        Error = Path + ": " + accepted.Text;
        return false;
    }
    if (accepted.Result != TInputCheck::Accepted) {
        Error = accepted.Text + Path;
        return false;
    }
    // O_CLOEXEC keeps this descriptor out of any child process.
    Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (Fd < 0 || fstat(Fd, &info) != 0) {
        Error = SCannotOpen + Path;
        return false;
    }
    FFormat = {In->BlockAlign(), In->Channels(), In->FormatTag()};
    const uint64_t fileBytes = static_cast<uint64_t>(info.st_size);
    // For example, a 1000-byte file whose data starts at 44 and claims 4000 bytes gives min(4000,
    // 956) / 4 = 239 frames at block align 4.
    const uint64_t present = fileBytes > In->DataStart() ? fileBytes - In->DataStart() : 0;
    FFrames = std::min<uint64_t>(In->DataHead().Size, present) / In->BlockAlign();
    return true;
}

size_t TWavFrameReader::Read(uint64_t StartFrame, size_t Frames, double *Left, double *Right) const
{
    if (Fd < 0 || StartFrame >= FFrames)
        return 0;
    Frames = static_cast<size_t>(std::min<uint64_t>(Frames, FFrames - StartFrame));
    const size_t align = FFormat.JobBlockAlign;
    // Reads in pieces of at most one reader buffer, and at least one frame each, so the byte
    // vector stays bounded for any Frames.
    const size_t pieceFrames = std::max<size_t>(1, TWavFileIn::BufferBytes / align);
    std::vector<uint8_t> bytes(std::min(Frames, pieceFrames) * align);
    size_t done = 0;
    while (done < Frames) {
        const size_t frames = std::min(pieceFrames, Frames - done);
        const size_t want = frames * align;
        size_t got = 0;
        while (got < want) {
            const off_t at
                    = static_cast<off_t>(In->DataStart() + (StartFrame + done) * align + got);
            const ssize_t n = pread(Fd, bytes.data() + got, want - got, at);
            // An interrupted pread is retried; end of file or any other error ends the piece
            // short.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // A trailing partial frame is dropped, and a short piece ends the whole read once its
        // whole frames are decoded.
        const size_t whole = got / align;
        DecodeBlock(FFormat, bytes.data(), static_cast<uint32_t>(whole * align), Left + done,
                    Right + done);
        done += whole;
        if (whole < frames)
            break;
    }
    return done;
}
