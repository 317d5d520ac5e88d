// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test programmes made by espeak-ng and sox (tests/calib/material.sh), not by
// the code under test, and the second playback chain a reference goes
// through. A missing tool fails the test with material.sh's message.

#include "musicsignal/MusicSignal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace calibtest {

// The programme KIND of material.sh at Rate, Seconds long, from Seed; made
// once per process for each set of arguments.
const TStereoSignal &Programme(const std::string &Kind, uint32_t Rate, double Seconds,
                               uint32_t Seed);

// Clean (at Rate) through material.sh's reference chain: ShiftSeconds later
// (earlier when negative), GainDb, Speed times as fast, 30 Hz high-pass,
// 15 kHz low-pass, noise at -70 dBFS, resampled to OutRate, 16-bit dither.
TStereoSignal Chain(const TStereoSignal &Clean, uint32_t Rate, double ShiftSeconds, double GainDb,
                    double Speed, uint32_t OutRate);

// Clean (at Rate) through sox's Effects.
TStereoSignal Sox(const TStereoSignal &Clean, uint32_t Rate,
                  const std::vector<std::string> &Effects);

// Clean encoded by TCXEncoder at Mode (cx/cxmode.h value) and LevelDb.
TStereoSignal Encode(const TStereoSignal &Clean, uint32_t Rate, int Mode, double LevelDb);

} // namespace calibtest
