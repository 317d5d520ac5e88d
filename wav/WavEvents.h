// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>

// Handlers of the reader and writer.

// pb: first byte of the block (the component's Buffer); l: its byte count.
using TBufferReadyEvent = std::function<void(const uint8_t *pb, uint32_t l)>;
// pb: first byte of the block written (the writer's Buffer); l: bytes the file accepted.
using TBufferWrittenEvent = std::function<void(const uint8_t *pb, uint32_t l)>;
using TEOFReachedEvent = std::function<void()>;
