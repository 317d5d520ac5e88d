// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Little-endian fields of the test byte images.

#include "base/LittleEndian.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

// Appends the low Width bytes of Value, lowest first; e.g. 0x1234 with Width 2 gives 0x34, then
// 0x12.
inline void PutLe(Bytes &Out, uint32_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

inline Bytes Le16(uint32_t Value)
{
    Bytes out;
    PutLe(out, Value, 2);
    return out;
}

inline Bytes Le32(uint32_t Value)
{
    Bytes out;
    PutLe(out, Value, 4);
    return out;
}

inline uint32_t GetLe32(const Bytes &In, size_t Offset)
{
    (void)In.at(Offset + 3); // bounds
    return ::GetLe32(In.data() + Offset);
}

} // namespace testkit
