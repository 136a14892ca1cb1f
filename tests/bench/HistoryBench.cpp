// The history's cost against its size: one pass of 20 transponders (open and
// lock the file, read its last pass, or its last 50 for the band picture,
// compare, append, close) against a history of a hundred to a million rows.
// The file is written once per size into $TMPDIR (well over 100 MB for a
// million rows) and removed afterwards.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Console.h"
#include "common/Text.h"
#include "driver/PassHistory.h"
#include "driver/PassRecord.h"
#include "output/History.h"

namespace {

using tressel::TransponderInfo;

constexpr uint32_t kPerPass = 20;

TransponderInfo Multiplex(uint32_t k, double snr)
{
    TransponderInfo r;
    memset(&r, 0, sizeof r);
    r.Locked = 1;
    r.Frequency = 474000 + 8000 * k;
    r.Bandwidth = 8000;
    r.Standard = k % 2 == 0 ? tressel::kStdDvbT2 : tressel::kStdDvbT;
    r.Modulation = 22;
    r.PlpCount = 2;
    r.PlpIds[1] = 1;
    r.RfLevel = -50;
    r.Snr = snr;
    r.BitRate = 40200000;
    return r;
}

// A history of `rows` rows: passes of 20 transponders from two runs.
std::string MakeHistory(uint64_t rows)
{
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/tressel-bench-" +
                       std::to_string(getpid()) + "-" + std::to_string(rows) + ".csv";
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr)
        return "";
    static tressel::HistoryLog log;
    tressel::ClearHistory(&log);
    std::vector<TransponderInfo> pass;
    for (uint32_t k = 0; k < kPerPass; ++k)
        pass.push_back(Multiplex(k, 25.0));
    std::vector<char> rowsText(64 * 1024);
    for (uint64_t written = 0, number = 1; written < rows; written += kPerPass, ++number) {
        const char* run = number % 2 == 0 ? "00000000000000aa" : "00000000000000bb";
        int n = tressel::FormatHistoryRows(rowsText.data(), rowsText.size(), &log, pass.data(), kPerPass,
                                           tressel::HistoryPassKey{"2026-12-11T01:00:00.000+01:00", run,
                                                                   static_cast<uint32_t>(number)});
        if (n < 0 || fwrite(rowsText.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
            break;
        log.State = tressel::HistoryState::Ours; // the header once
    }
    fclose(out);
    return path;
}

// One pass against the history: args are its rows and whether the band
// picture wants the last 50 passes.
void BM_PassAgainstHistory(benchmark::State& state)
{
    if (tressel::gConsole == nullptr)
        tressel::gConsole = fopen("/dev/null", "w");
    std::string path = MakeHistory(static_cast<uint64_t>(state.range(0)));
    if (path.empty()) {
        state.SkipWithError("cannot write the history");
        return;
    }
    tressel::ScanSettings settings = {};
    tressel::CopyText(settings.History, sizeof settings.History, path.c_str());
    settings.ChangeThreshold = 3;
    settings.BandPicture = static_cast<int32_t>(state.range(1));
    std::vector<TransponderInfo> pass;
    for (uint32_t k = 0; k < kPerPass; ++k)
        pass.push_back(Multiplex(k, 25.0 + (k % 3)));
    tressel::PassRecord record;
    tressel::BeginPassRecord(&record, 1, &settings);
    for (auto _ : state) {
        ++record.Number; // a pass of its own each time
        int result = tressel::RecordPassHistory(pass.data(), kPerPass, &record, &settings);
        benchmark::DoNotOptimize(result);
    }
    remove(path.c_str());
}
BENCHMARK(BM_PassAgainstHistory)
    ->ArgsProduct({{100, 10000, 1000000}, {0, 1}})
    ->ArgNames({"rows", "picture"})
    ->Unit(benchmark::kMicrosecond);

} // namespace
