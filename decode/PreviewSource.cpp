#include "decode/PreviewSource.h"

#include <algorithm>

TPreviewSource::TPreviewSource()
    : WavIn(std::make_unique<TWavFileIn>())
{ }

TPreviewSource::~TPreviewSource() = default;

TInputAcceptance TPreviewSource::Open(const std::string &Path)
{
    Opened = false;
    WavIn->Close();
    WavIn->Filename = Path;
    const TInputAcceptance accepted = AcceptInput(*WavIn);
    if (accepted.Result != TInputCheck::Accepted) {
        WavIn->Close();
        return accepted;
    }
    WavIn->SetTimeInterval(BlockMs);
    Format = TPcmFormat {WavIn->BlockAlign(), WavIn->Channels(), WavIn->FormatTag()};
    FTotalFrames = WavIn->DataHead().Size / WavIn->BlockAlign();
    const uint32_t frames = WavIn->BlockFrames();
    InLeft.assign(frames, 0.0);
    InRight.assign(frames, 0.0);
    OutLeft.assign(frames, 0.0);
    OutRight.assign(frames, 0.0);
    OutBytes.assign(TWavFileIn::BufferBytes, 0);
    Opened = true;
    Restart(0);
    return accepted;
}

void TPreviewSource::SetMode(TCXMode Mode)
{
    if (Mode != WantedMode)
        SettingsChanged = true;
    WantedMode = Mode;
}

void TPreviewSource::SetLevel(double Db)
{
    if (Db != WantedLevelDb)
        SettingsChanged = true;
    WantedLevelDb = Db;
}

bool TPreviewSource::Seek(uint64_t Frame)
{
    if (!Opened)
        return false;
    Restart(std::min(Frame, FTotalFrames));
    return true;
}

void TPreviewSource::Restart(uint64_t Frame)
{
    SettingsChanged = false;
    FBlockFrames = 0;
    FBlockStart = Frame;
    CXCalc.SetLevel(WantedLevelDb);
    CXCalc.Setup(WavIn->SampleRate(), 2, WantedMode);

    const uint64_t leadFrames = uint64_t(WavIn->SampleRate()) * LeadInMs / 1000;
    uint64_t at = Frame > leadFrames ? Frame - leadFrames : 0;
    WavIn->SeekData(at * Format.JobBlockAlign);
    while (at < Frame) {
        const uint32_t n = WavIn->ReadBlock();
        const uint32_t frames = CodecFrames(Format, n);
        if (frames == 0)
            break;
        DecodeBlock(Format, WavIn->Buffer().data(), n, InLeft.data(), InRight.data());
        // The last lead-in block may reach past Frame: only its frames before
        // Frame belong to the lead-in.
        const uint32_t take = uint32_t(std::min<uint64_t>(frames, Frame - at));
        CXCalc.Process(InLeft.data(), InRight.data(), OutLeft.data(), OutRight.data(), take);
        at += take;
    }
    WavIn->SeekData(Frame * Format.JobBlockAlign);
    FPosition = Frame;
}

uint32_t TPreviewSource::NextBlock()
{
    FBlockFrames = 0;
    if (!Opened)
        return 0;
    if (SettingsChanged)
        Restart(FPosition);
    const uint32_t n = WavIn->ReadBlock();
    const uint32_t frames = CodecFrames(Format, n);
    if (frames == 0)
        return 0;
    DecodeBlock(Format, WavIn->Buffer().data(), n, InLeft.data(), InRight.data());
    CXCalc.Process(InLeft.data(), InRight.data(), OutLeft.data(), OutRight.data(), frames);
    // Through the file's encoding and back: the samples the output file holds.
    EncodeBlock(Format, OutLeft.data(), OutRight.data(), n, OutBytes.data());
    DecodeBlock(Format, OutBytes.data(), n, OutLeft.data(), OutRight.data());
    FBlockStart = FPosition;
    FBlockFrames = frames;
    FPosition += frames;
    return frames;
}

const double *TPreviewSource::Left(TPreviewStream Stream) const
{
    return Stream == TPreviewStream::Original ? InLeft.data() : OutLeft.data();
}

const double *TPreviewSource::Right(TPreviewStream Stream) const
{
    return Stream == TPreviewStream::Original ? InRight.data() : OutRight.data();
}
