#include "support/ReferenceDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace testkit {

Bytes ReferenceDecode(const Bytes &Data, const TReference &How)
{
    const uint32_t frames = static_cast<uint32_t>(Data.size() / How.Format.FrameBytes());
    std::vector<double> left(frames), right(frames), outLeft(frames), outRight(frames);
    DecodeBlock(How.Format, Data.data(), static_cast<uint32_t>(Data.size()), left.data(),
                right.data());
    TCXCalc calc;
    calc.SetLevel(How.LevelDb);
    calc.SetRateRows(How.Rows);
    calc.Setup(How.SampleRate, static_cast<int32_t>(How.Format.Channels), How.Mode);
    int piece = 0;
    for (uint32_t i = 0; i < frames; i += How.PieceFrames, ++piece) {
        const uint32_t n = std::min(How.PieceFrames, frames - i);
        if (How.BeforePiece)
            How.BeforePiece(piece, calc);
        EXPECT_EQ(calc.Process(left.data() + i, right.data() + i, outLeft.data() + i,
                               outRight.data() + i, n),
                  n);
    }
    if (How.Clipped) {
        const TSampleEncoding encoding = How.Format.Encoding;
        const double fullScale = encoding == TSampleEncoding::S16 ? 32768.0
                : encoding == TSampleEncoding::S24                ? 8388608.0
                                                                  : 2147483648.0;
        const bool isFloat = encoding == TSampleEncoding::F32;
        *How.Clipped = 0;
        for (const std::vector<double> *channel : {&outLeft, &outRight})
            for (const double v : *channel) {
                const double scaled = std::trunc(double(float(v)) * fullScale);
                if (!isFloat && !(scaled >= -fullScale && scaled <= fullScale - 1.0))
                    ++*How.Clipped;
            }
    }
    Bytes out(Data.size());
    EncodeBlock(How.Format, outLeft.data(), outRight.data(), static_cast<uint32_t>(out.size()),
                out.data());
    return out;
}

} // namespace testkit
