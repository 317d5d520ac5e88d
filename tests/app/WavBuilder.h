#pragma once

#include "cx/cxcalc.h"
#include "pcm/pcmcodec.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// Small WAV images built in the tests, field by field, little-endian.
struct TWavLayout
{
    QByteArray RiffId = "RIFF";
    QByteArray WaveId = "WAVE";
    bool WithFmt = true;
    bool WithData = true;
    uint16_t FormatTag = 1;
    uint16_t Channels = 2;
    uint32_t SampleRate = 44100;
    uint16_t BitsPerSample = 16;
    QByteArray Data;
};

inline void PutLe(QByteArray &Out, uint32_t Value, int Bytes)
{
    for (int i = 0; i < Bytes; ++i)
        Out.append(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

inline uint32_t GetLe32(const QByteArray &In, int Offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(In.at(Offset + i));
    return value;
}

inline QByteArray BuildWav(const TWavLayout &Layout)
{
    const uint16_t blockAlign = static_cast<uint16_t>(Layout.Channels * Layout.BitsPerSample / 8);
    QByteArray body = Layout.WaveId;
    if (Layout.WithFmt) {
        body += "fmt ";
        PutLe(body, 16, 4);
        PutLe(body, Layout.FormatTag, 2);
        PutLe(body, Layout.Channels, 2);
        PutLe(body, Layout.SampleRate, 4);
        PutLe(body, Layout.SampleRate * blockAlign, 4);
        PutLe(body, blockAlign, 2);
        PutLe(body, Layout.BitsPerSample, 2);
    }
    if (Layout.WithData) {
        body += "data";
        PutLe(body, static_cast<uint32_t>(Layout.Data.size()), 4);
        body += Layout.Data;
    }
    QByteArray file = Layout.RiffId;
    PutLe(file, static_cast<uint32_t>(body.size()), 4);
    return file + body;
}

// 16-bit stereo: a 1 kHz tone whose level swells and fades, so that the
// expander's action moves over a few blocks; the right channel is a little
// quieter than the left.
inline QByteArray Stereo16Tone(uint32_t Frames, uint32_t SampleRate = 44100)
{
    QByteArray data;
    data.reserve(static_cast<qsizetype>(Frames) * 4);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < Frames; ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        const double envelope = 0.02 + 0.9 * std::fabs(std::sin(pi * t * 3.0));
        const double s = envelope * std::sin(2.0 * pi * 1000.0 * t);
        PutLe(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 32000.0))), 2);
        PutLe(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * 20000.0))), 2);
    }
    return data;
}

inline bool WriteBytes(const QString &Path, const QByteArray &Bytes)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(Bytes) == Bytes.size();
}

inline QByteArray ReadBytes(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The data bytes a job should write for Data, decoded independently of the
// window: blocks of BlockFrames through the codec and a processor of its own,
// each block processed in full. BeforeBlock(i, calc) runs before block i is
// processed (what a change made in the pump of block i - 1 would do).
inline QByteArray ReferenceDecode(const QByteArray &Data, const TPcmFormat &Format,
                                  uint32_t SampleRate, uint32_t BlockFrames, int32_t Mode,
                                  const std::function<void(int, TCXCalc &)> &BeforeBlock = {})
{
    TCXCalc calc;
    calc.SetMode(TCXMode(Mode));
    calc.Setup(SampleRate, static_cast<int32_t>(Format.JobChannels), TCXMode(Mode));
    std::vector<double> inLeft(BlockFrames), inRight(BlockFrames), outLeft(BlockFrames),
            outRight(BlockFrames);
    const uint32_t blockBytes = BlockFrames * Format.JobBlockAlign;
    std::vector<uint8_t> bytes(blockBytes);
    QByteArray out;
    int block = 0;
    for (qsizetype pos = 0; pos < Data.size(); pos += blockBytes, ++block) {
        const uint32_t n
                = static_cast<uint32_t>(std::min<qsizetype>(blockBytes, Data.size() - pos));
        std::memcpy(bytes.data(), Data.constData() + pos, n);
        DecodeBlock(Format, bytes.data(), n, inLeft.data(), inRight.data());
        if (BeforeBlock)
            BeforeBlock(block, calc);
        calc.Process(inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), BlockFrames);
        EncodeBlock(Format, outLeft.data(), outRight.data(), n, bytes.data());
        out.append(reinterpret_cast<const char *>(bytes.data()), n);
    }
    return out;
}
