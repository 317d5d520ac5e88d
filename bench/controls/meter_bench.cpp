// SPDX-License-Identifier: GPL-3.0-or-later
// What one Position write of the main window's meter costs while a job runs,
// against a write that re-renders the gradient. Counters per iteration:
// bar_renders (gradient renders), composes (FrameBitmap compositions) and
// screen_paints (copies to the visible widget).
#include "controls/ALProgressBar.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

constexpr int WritesPerIteration = 10000;

struct ShownMeter
{
    QWidget window;
    TALProgressBar *meter = new TALProgressBar(&window);

    ShownMeter()
    {
        window.resize(420, 300);
        meter->move(42, 248);
        meter->resize(330, 17);
        meter->BeginLoading();
        meter->SetMax(10);
        meter->SetMin(-20);
        meter->SetPosition(-20);
        meter->SetShowPosText(false);
        meter->EndLoading();
        window.show();
        QCoreApplication::processEvents();
    }
};

void Report(benchmark::State &state, const TALProgressBar &meter, std::uint64_t renders0,
            std::uint64_t composes0, std::uint64_t screen0)
{
    const double iterations = double(state.iterations());
    state.counters["bar_renders"] = double(meter.BarRenderCount() - renders0) / iterations;
    state.counters["composes"] = double(meter.ComposeCount() - composes0) / iterations;
    state.counters["screen_paints"] = double(meter.ScreenPaintCount() - screen0) / iterations;
    state.SetItemsProcessed(std::int64_t(state.iterations()) * WritesPerIteration);
}

// 10 000 writes of changing values across the meter's range, each shown at once.
void BM_PositionWrites(benchmark::State &state)
{
    ShownMeter shown;
    TALProgressBar &meter = *shown.meter;
    const auto renders = meter.BarRenderCount();
    const auto composes = meter.ComposeCount();
    const auto screen = meter.ScreenPaintCount();
    for (auto _ : state) {
        for (int i = 0; i < WritesPerIteration; ++i)
            meter.SetPosition(-20 + (i * 7) % 31);
    }
    Report(state, meter, renders, composes, screen);
}
BENCHMARK(BM_PositionWrites)->Unit(benchmark::kMillisecond);

// 10 000 writes of the value the meter already holds.
void BM_UnchangedPositionWrites(benchmark::State &state)
{
    ShownMeter shown;
    TALProgressBar &meter = *shown.meter;
    meter.SetPosition(-3);
    const auto renders = meter.BarRenderCount();
    const auto composes = meter.ComposeCount();
    const auto screen = meter.ScreenPaintCount();
    for (auto _ : state) {
        for (int i = 0; i < WritesPerIteration; ++i)
            meter.SetPosition(-3);
    }
    Report(state, meter, renders, composes, screen);
}
BENCHMARK(BM_UnchangedPositionWrites)->Unit(benchmark::kMicrosecond);

// For comparison: 10 000 writes of a colour, each of which re-renders the gradient.
void BM_ColourWrites(benchmark::State &state)
{
    ShownMeter shown;
    TALProgressBar &meter = *shown.meter;
    const auto renders = meter.BarRenderCount();
    const auto composes = meter.ComposeCount();
    const auto screen = meter.ScreenPaintCount();
    for (auto _ : state) {
        for (int i = 0; i < WritesPerIteration; ++i)
            meter.SetBarColor1(i % 2 == 0 ? clGreen : clLime);
    }
    Report(state, meter, renders, composes, screen);
}
BENCHMARK(BM_ColourWrites)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
