// A watch over time by the Windows program under Wine: PassInterval and
// Passes pace a repeating run, the metrics file has LF line ends for
// windows_exporter's textfile collector, and programs share one history
// through LockFileEx: two at once, and one that waits for another's lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "wine/WineHarness.h"

using testsupport::ReadFile;
using testsupport::RunResult;
using winetest::AllLinesEndCrlf;
using winetest::Crlf;
using winetest::WineRun;
using winetest::WineTest;

namespace {

const std::string kBand = "[Transponder0]\nFrequency=474166\nBandwidth=8000\nStandard=6\nModulation=20\nRfLevel=-55\n"
                          "Snr=28.1\nBitRate=24100000\n"
                          "[Transponder1]\nFrequency=490000\nBandwidth=8000\nStandard=7\nModulation=22\nPlpIds=0,1\n"
                          "RfLevel=-48\nSnr=30.2\nBitRate=40200000\n";

std::string Config(const std::string& options)
{
    return "[Options]\nDevice=0\nFastScan=1\nLoop=2\nHistory=watch.csv\n" + options +
           "[LocInfo]\nLocPos=4000\nLocName=Europe\n[Scan0]\nStart=474000\nStop=498000\nStep=8\nStd=0\n";
}

// The rows of a history: (run, pass) of each, in the file's order.
std::vector<std::pair<std::string, std::string>> PassKeys(const std::string& history)
{
    std::vector<std::pair<std::string, std::string>> keys;
    const std::regex row("^[^,\r\n]+,([0-9]+),found,[^\r\n]*,([0-9a-f]{16})\r$");
    size_t start = history.find('\n') + 1; // after the header
    while (start < history.size()) {
        size_t end = history.find('\n', start);
        std::smatch m;
        std::string line = history.substr(start, end - start);
        if (std::regex_match(line, m, row))
            keys.push_back({m[2], m[1]});
        else
            keys.push_back({"unreadable", line});
        start = end + 1;
    }
    return keys;
}

class WineWatch : public WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        WriteBand(kBand);
    }

    RunResult RunConfig()
    {
        WineRun run;
        run.Args = {"Tressel.ini"};
        return Run(run);
    }
};

// Two passes two seconds apart: the wait is told on standard error, the
// history holds both passes of one run, and the metrics file is the
// Prometheus text format with LF line ends.
TEST_F(WineWatch, PassIntervalPassesAndMetrics)
{
    WriteWorkFile("Tressel.ini", Config("PassInterval=2\nPasses=2\nMetrics=tressel.prom\n"));
    RunResult r = RunConfig();
    EXPECT_EQ(0, r.ExitCode) << r.Out << r.Err;
    EXPECT_NE(std::string::npos, r.Out.find(Crlf("---------- Pass 2 ----------\n"))) << r.Out;
    EXPECT_EQ(std::string::npos, r.Out.find("Pass 3")) << r.Out;
    EXPECT_TRUE(std::regex_search(r.Err, std::regex("tressel: pass 2 starts at \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"
                                                    "[+-]\\d\\d:\\d\\d, in \\d\\.\\d s\r?\n")))
        << r.Err;
    EXPECT_NE(std::string::npos, r.Out.find(Crlf("Write metrics to tressel.prom ...\n"))) << r.Out;

    std::vector<std::pair<std::string, std::string>> keys = PassKeys(ReadFile(WorkFile("watch.csv")));
    ASSERT_EQ(4u, keys.size());
    EXPECT_EQ(keys[0].first, keys[3].first) << "one run";
    EXPECT_EQ("1", keys[0].second);
    EXPECT_EQ("2", keys[3].second);

    std::string metrics = ReadFile(WorkFile("tressel.prom"));
    EXPECT_EQ(std::string::npos, metrics.find('\r'));
    EXPECT_NE(std::string::npos, metrics.find("# TYPE tressel_passes_total counter\n"
                                              "tressel_passes_total{location=\"Europe\"} 2\n"))
        << metrics;
    EXPECT_NE(std::string::npos,
              metrics.find("tressel_transponder_snr_decibels{location=\"Europe\",frequency_hertz=\"474166000\"} 28.1\n"));
    EXPECT_NE(std::string::npos, metrics.find("tressel_pass_interval_seconds{location=\"Europe\"} 2\n"));
    EXPECT_TRUE(testsupport::TempFilesBeside(WorkFile("tressel.prom")).empty());
}

// Two programs at once, each five passes back to back into one history:
// one header, every pass whole and in one piece, a run each, and no change
// between passes of the same band.
TEST_F(WineWatch, TwoProgramsShareOneHistory)
{
    WriteWorkFile("Tressel.ini", Config("Passes=5\n"));
    RunResult results[2];
    std::thread other([&] { results[1] = RunConfig(); });
    results[0] = RunConfig();
    other.join();
    for (const RunResult& r : results) {
        EXPECT_EQ(0, r.ExitCode) << r.Out << r.Err;
        EXPECT_EQ(std::string::npos, r.Out.find("Changed")) << r.Out;
        EXPECT_EQ(std::string::npos, r.Out.find("New transponder")) << r.Out;
        EXPECT_EQ(std::string::npos, r.Out.find("Lost transponder")) << r.Out;
        EXPECT_EQ(std::string::npos, r.Out.find("istory")) << r.Out;
    }
    std::string history = ReadFile(WorkFile("watch.csv"));
    EXPECT_EQ(0u, history.find("time,pass,state,"));
    EXPECT_EQ(history.find("time,pass,state,"), history.rfind("time,pass,state,")) << "one header";
    EXPECT_TRUE(AllLinesEndCrlf(history));
    std::vector<std::pair<std::string, std::string>> keys = PassKeys(history);
    ASSERT_EQ(2u * 5 * 2, keys.size()) << history;
    std::set<std::string> runs;
    for (size_t k = 0; k < keys.size(); k += 2) {
        EXPECT_NE("unreadable", keys[k].first) << keys[k].second;
        EXPECT_EQ(keys[k], keys[k + 1]) << "rows " << k << " and " << k + 1 << " belong to one pass";
        runs.insert(keys[k].first);
    }
    EXPECT_EQ(2u, runs.size());
}

// Another program's lock on the history is waited for, and said on
// standard error; once it is let go the pass is compared and appended.
TEST_F(WineWatch, AnotherProgramsLockIsWaitedFor)
{
    if (!HasConsoleTool())
        GTEST_SKIP() << "wine_console_tool.exe was not built beside the program";
    WriteWorkFile("Tressel.ini", Config("Passes=1\n"));
    RunResult first = RunConfig();
    ASSERT_EQ(0, first.ExitCode) << first.Out << first.Err;
    RunResult holder;
    std::thread hold([&] {
        WineRun run;
        run.Program = ConsoleTool();
        run.Args = {"lock", winetest::WindowsPath(WorkFile("watch.csv")), winetest::WindowsPath(WorkFile("locked")),
                    "3000"};
        run.WithBand = false;
        holder = Run(run);
    });
    for (int k = 0; k < 400 && !testsupport::FileExists(WorkFile("locked")); ++k)
        usleep(50 * 1000);
    bool locked = testsupport::FileExists(WorkFile("locked"));
    RunResult second = locked ? RunConfig() : RunResult{};
    hold.join();
    ASSERT_TRUE(locked) << holder.Out << holder.Err;
    EXPECT_EQ(0, holder.ExitCode) << holder.Err;
    EXPECT_EQ(0, second.ExitCode) << second.Out << second.Err;
    EXPECT_NE(std::string::npos, second.Err.find("is locked by another run; waiting up to 10 s")) << second.Err;
    EXPECT_EQ(2u * 2, PassKeys(ReadFile(WorkFile("watch.csv"))).size());
}

} // namespace
