// A check of a 25600-byte script through the dispatch interface, as the host
// makes it before a download: read the file, check every line, build the result.

#include <benchmark/benchmark.h>

#include "testing/BenchmarkFigures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include "ferrow/FerrowClient.h"

namespace {

// A script of ordinary command lines, exactly `size` bytes long.
std::string MakeScript(std::size_t size)
{
    static const char* const lines[] = {
        "newimpf plot\r\n", "title Impedance sweep\r\n", "startfreq 1000\r\n", "endfreq 200000\r\n",
        "points 400\r\n",   "imptest 1000 200000 400 5\r\n", "wait\r\n", "showloop 1\r\n",
        "addfzqc 1\r\n",    "showloop 0\r\n", "exportalltxt result.txt\r\n", "savegraph c:plot.gzd\r\n",
        "message sweep done # note\r\n", "close\r\n", "# a comment line\r\n"};
    std::string script;
    // Appends the fifteen lines in turn until the script reaches at least `size` bytes; resize
    // then cuts it to exactly `size`, possibly in the middle of a line.
    for (std::size_t i = 0; script.size() < size; ++i)
        script += lines[i % (sizeof lines / sizeof lines[0])];
    script.resize(size);
    return script;
}

void BM_ProcessScript25600(benchmark::State& state)
{
    // The process id keeps concurrent runs out of each other's folders.
    const auto folder = std::filesystem::temp_directory_path() / ("ferrow-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "script.tvs";
    std::ofstream(path, std::ios::binary) << MakeScript(25600);

    ferrow::FerrowClient checker;
    // Without the control there is nothing to measure, so the run is skipped with a reason.
    if (r41::automation::failed(checker.create())) {
        state.SkipWithError("the Ferrow control cannot be created");
        return;
    }
    std::int16_t result = 0;
    // Only the check itself is timed; the file is written once, before the loop.
    for (auto _ : state) {
        result = checker.ProcessScript(path.string(), 1.16);
        benchmark::DoNotOptimize(result);
    }
    // The result of the last timed check.
    state.counters["result"] = result;
    bench_figures::figure(state, "check of a 25600-byte script, ms", bench_figures::msPerIteration());
    bench_figures::atMost(state, "check of a 25600-byte script, ms", 1);
    // 31200 characters for GetInformation's maximum plus one for the zero it writes after them, as
    // the wrapper requires; find('\0') then gives the report's length.
    std::string report(31201, '\0');
    checker.GetInformation(report, 31200);
    state.counters["report_bytes"] = static_cast<double>(report.find('\0'));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ProcessScript25600)->Unit(benchmark::kMicrosecond);

}  // namespace
