#pragma once
// The figures a benchmark shows in scripts/bench.sh's table. A figure is a
// counter named "fig:" and its text; its target, when it has one, is a counter of
// the same name followed by " <=" (at most) or " >=" (at least). Other counters
// stay the benchmark's own.

#include <benchmark/benchmark.h>

#include <string>

namespace bench_figures {

inline void figure(benchmark::State& state, const std::string& name, benchmark::Counter value)
{
    state.counters["fig:" + name] = value;
}

inline void atMost(benchmark::State& state, const std::string& name, double target)
{
    state.counters["fig:" + name + " <="] = target;
}

inline void atLeast(benchmark::State& state, const std::string& name, double target)
{
    state.counters["fig:" + name + " >="] = target;
}

// The benchmark's own time per iteration (real or processor time, as the
// benchmark measures it), in milliseconds.
inline benchmark::Counter msPerIteration()
{
    return benchmark::Counter(1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A count per second of the benchmark's own time.
inline benchmark::Counter perSecond(double count)
{
    return benchmark::Counter(count, benchmark::Counter::kIsRate);
}

}  // namespace bench_figures
