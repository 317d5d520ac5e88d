// SPDX-License-Identifier: GPL-3.0-or-later
#include "musicsignal/MusicSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

// A note: sin and cos of its phase turned by a fixed rotation per sample,
// so the harmonics come from identities rather than calls to sin.
struct TVoice
{
    // Sin and Cos start at phase zero, and StepSin and StepCos hold the per-sample rotation; with
    // the defaults a voice is silent and its phase stands still.
    double Sin = 0.0;
    double Cos = 1.0;
    double StepSin = 0.0;
    double StepCos = 1.0;
    double Amplitude = 0.0;
    double Decay = 1.0; // per sample
    double Pan = 0.5;
};

} // namespace

TStereoSignal MakeMusicSignal(uint32_t SampleRate, double Seconds, uint32_t Seed)
{
    // Seconds times rate is truncated: 1.5 s at 44100 Hz gives 66150 frames.
    const auto frames = static_cast<size_t>(Seconds * SampleRate);
    TStereoSignal s;
    s.Left.assign(frames, 0.0);
    s.Right.assign(frames, 0.0);

    // Every random draw comes from this one engine seeded with Seed, in a fixed order, so the same
    // Seed repeats every sample.
    std::mt19937 gen(Seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double rate = SampleRate;
    constexpr double twoPi = 2.0 * std::numbers::pi;

    // Passage levels as a step curve in dB, smoothed below into fades.
    std::vector<double> levelDb(frames);
    for (size_t i = 0; i < frames;) {
        // Each passage lasts 1.5 to 5 s. Ten percent sit at -65 dB, a quarter lie between -50 and
        // -44 dB, and the rest lie between -30 and -3 dB; the last passage is cut off at frames.
        const auto span = static_cast<size_t>((1.5 + 3.5 * unit(gen)) * rate);
        const double u = unit(gen);
        const double db
                = u < 0.1 ? -65.0 : (u < 0.35 ? -50.0 + 6.0 * unit(gen) : -30.0 + 27.0 * unit(gen));
        std::fill(levelDb.begin() + long(i), levelDb.begin() + long(std::min(frames, i + span)),
                  db);
        i += span;
    }

    std::vector<TVoice> voices(6);
    // This is one-pole smoothing over a quarter second of samples, so a level step is about 63%
    // done after 0.25 s.
    const double fadeCoeff = 1.0 / (0.25 * rate);
    // Starting at the first passage's gain avoids a fade-in from silence at frame 0.
    double smoothGain = levelDb.empty() ? 0.0 : std::pow(10.0, levelDb[0] / 20.0);
    double noiseAmp = 0.0;
    const double noiseDecay = std::exp(-1.0 / (0.03 * rate));
    double targetGain = smoothGain;
    size_t nextNote = 0;
    size_t nextStroke = 0;
    std::normal_distribution<double> noise(0.0, 1.0);
    for (size_t i = 0; i < frames; ++i) {
        if (i == nextNote) {
            // A random voice is restarted, cutting off whatever it was playing. Pitches are whole
            // semitones over three octaves from 110 Hz; for example, 12 steps up gives 220 Hz.
            TVoice &v = voices[size_t(unit(gen) * double(voices.size())) % voices.size()];
            const double frequency = 110.0 * std::pow(2.0, std::floor(unit(gen) * 36.0) / 12.0);
            v.Sin = 0.0;
            v.Cos = 1.0;
            v.StepSin = std::sin(twoPi * frequency / rate);
            v.StepCos = std::cos(twoPi * frequency / rate);
            v.Amplitude = 0.5 + 0.5 * unit(gen);
            v.Decay = std::exp(-1.0 / ((0.15 + 0.6 * unit(gen)) * rate));
            v.Pan = 0.2 + 0.6 * unit(gen);
            // Notes start every 0.12 to 0.57 s, and noise strokes below start every 0.25 to 0.75
            // s.
            nextNote = i + static_cast<size_t>((0.12 + 0.45 * unit(gen)) * rate);
        }
        if (i == nextStroke) {
            noiseAmp = 0.3 + 0.4 * unit(gen);
            nextStroke = i + static_cast<size_t>((0.25 + 0.5 * unit(gen)) * rate);
        }
        double left = 0.0;
        double right = 0.0;
        for (TVoice &v : voices) {
            // A voice never started, or one decayed below 1e-6, adds nothing and its phase is not
            // advanced.
            if (v.Amplitude < 1e-6)
                continue;
            const double s1 = v.Sin;
            // sin 2x = 2 sin x cos x and sin 3x = 3 sin x - 4 sin³x give the second and third
            // harmonics, at half and quarter weight, from the fundamental alone.
            const double s2 = 2.0 * s1 * v.Cos;
            const double s3 = s1 * (3.0 - 4.0 * s1 * s1);
            const double x = v.Amplitude * (s1 + 0.5 * s2 + 0.25 * s3);
            // Pan lies between 0.2 and 0.8, so both channels always get part of each note.
            left += x * (1.0 - v.Pan);
            right += x * v.Pan;
            // The angle-sum identities rotate the phase by one step; the new sine is held apart
            // because the cosine update still needs the old Sin.
            const double sin = v.Sin * v.StepCos + v.Cos * v.StepSin;
            v.Cos = v.Cos * v.StepCos - v.Sin * v.StepSin;
            v.Sin = sin;
            v.Amplitude *= v.Decay;
        }
        // The noise is identical in both channels, so it sits in the centre.
        const double n = noiseAmp * noise(gen);
        noiseAmp *= noiseDecay;
        left += 0.3 * n;
        right += 0.3 * n;

        // pow runs only where the step curve changes, not on every sample.
        if (i == 0 || levelDb[i] != levelDb[i - 1])
            targetGain = std::pow(10.0, levelDb[i] / 20.0);
        smoothGain += (targetGain - smoothGain) * fadeCoeff;
        // The voices sum to about 1.5 at their peaks.
        const double g = smoothGain / 1.5;
        // Overlapping notes plus noise in the loudest passages can pass full scale, so each sample
        // is clamped to ±1.
        s.Left[i] = std::clamp(left * g, -1.0, 1.0);
        s.Right[i] = std::clamp(right * g, -1.0, 1.0);
    }
    return s;
}
