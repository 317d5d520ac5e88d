// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ReferenceDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace testkit {

Bytes ReferenceDecode(const Bytes &Data, const TReference &How)
{
    const uint32_t frameBytes = How.Format.FrameBytes();
    // The division rounds down, so a trailing partial frame is not decoded; its bytes stay zero in
    // out.
    const uint32_t frames = static_cast<uint32_t>(Data.size() / frameBytes);
    // One piece at a time: a long input needs no whole-file sample buffers.
    std::vector<double> left(How.PieceFrames), right(How.PieceFrames), outLeft(How.PieceFrames),
            outRight(How.PieceFrames);
    TCXCalc calc;
    calc.SetLevel(How.LevelDb);
    calc.SetRateRows(How.Rows);
    calc.Setup(How.SampleRate, static_cast<int32_t>(How.Format.Channels), How.Mode);
    const TSampleEncoding encoding = How.Format.Encoding;
    // Float input is scaled by 2^31 as well, but clipping is counted only for integer encodings.
    const double fullScale = encoding == TSampleEncoding::S16 ? 32768.0
            : encoding == TSampleEncoding::S24                ? 8388608.0
                                                              : 2147483648.0;
    const bool isFloat = encoding == TSampleEncoding::F32;
    if (How.Clipped)
        *How.Clipped = 0;
    Bytes out(Data.size());
    int piece = 0;
    size_t change = 0;
    for (uint32_t i = 0, n = 0; i < frames; i += n, ++piece) {
        // Every mode change starting at or before frame i is applied before this piece is decoded.
        for (; change < How.ModeChanges.size() && How.ModeChanges[change].first <= i; ++change)
            calc.SetMode(How.ModeChanges[change].second);
        n = std::min(How.PieceFrames, frames - i);
        // A piece stops at the next mode change, e.g. PieceFrames 4096, i = 4096 and a change at
        // 5000 give n = 904.
        if (change < How.ModeChanges.size())
            n = std::min(n, How.ModeChanges[change].first - i);
        // The hook receives the piece index and the calculator, so it can change settings between
        // pieces.
        if (How.BeforePiece)
            How.BeforePiece(piece, calc);
        DecodeBlock(How.Format, Data.data() + size_t(i) * frameBytes, n * frameBytes, left.data(),
                    right.data());
        EXPECT_EQ(calc.Process(left.data(), right.data(), outLeft.data(), outRight.data(), n), n);
        if (How.Clipped)
            for (const std::vector<double> *channel : {&outLeft, &outRight})
                for (uint32_t k = 0; k < n; ++k) {
                    // Rounds through float and truncates; for S16 an output of 1.0 scales to
                    // 32768, above 32767, and is counted.
                    const double scaled = std::trunc(double(float((*channel)[k])) * fullScale);
                    if (!isFloat && !(scaled >= -fullScale && scaled <= fullScale - 1.0))
                        ++*How.Clipped;
                }
        EncodeBlock(How.Format, outLeft.data(), outRight.data(), n * frameBytes,
                    out.data() + size_t(i) * frameBytes);
    }
    return out;
}

} // namespace testkit
