// Mistakes in the configuration are named on standard error, one line each,
// and the run goes on as the reads give it: standard output is what the same
// configuration gives without the check.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const std::string kBand = "[Transponder0]\nFrequency=474000\nBandwidth=8000\nStandard=6\n";

RunResult RunConfig(const TempDir& dir, const std::string& config)
{
    WriteFile(dir.File("band.ini"), kBand);
    WriteFile(dir.File("Tressel.ini"), config);
    RunOptions options;
    options.Args = {"Tressel.ini"};
    options.WorkDir = dir.Path();
    options.Env = {{"TRESSEL_VIRTUAL_BAND", dir.File("band.ini")}};
    return testsupport::Run(options);
}

TEST(ConfigCheck, EachMistakeIsNamedAndTheRunGoesOn)
{
    const std::string options = "[Options]\nDevice=0\n";
    const std::string scan = "[Scan0]\nStart=474000\nStop=482000\n";
    const std::string at = "tressel: ./Tressel.ini: ";
    const std::string noInterval =
        "tressel: ./Tressel.ini has no scan interval ([Scan0] with Start and Stop in kHz): nothing is scanned\n";
    struct Case {
        const char* Name;
        std::string Config;
        std::string Err;
        std::string OutHas; // what standard output shows of how the file was read
    } cases[] = {
        {"every key known, in any case", "[options]\ndevice=0\nFASTSCAN=1\nPassInterval=60\nPasses=3\n"
                                         "Metrics=tressel.prom\n[LocInfo]\nLocName=Home\n" + scan + "[Scan1]\nstd=3\n",
         "", "Total tranponders found = 1\n"},
        {"a misspelt key", options + "[Scan0]\nStrat=474000\nStop=482000\n",
         at + "unknown key Strat in [Scan0], never read (nearest known: Start)\n", "From 0.000 to 482.000 Mhz"},
        {"a key in another section", options + "Start=474000\n" + scan,
         at + "Start in [Options] is never read: it belongs in a scan section ([Scan0], [Scan1], ...)\n",
         "From 474.000"},
        {"a misspelt section", options + "[Scna0]\nStart=474000\nStop=482000\n",
         at + "unknown section [Scna0], never read (nearest known: [Scan0])\n" + noInterval, "Scan interval 0\nTotal"},
        {"a scan section with a leading zero", options + "[Scan01]\nStart=474000\nStop=482000\n",
         at + "unknown section [Scan01], never read (nearest known: [Scan1])\n" + noInterval, "Scan interval 0\nTotal"},
        {"a standard by name", options + scan + "Std=DVB-T\n",
         at + "[Scan0] Std=DVB-T is not a whole number; it reads as 0\n", "Total tranponders found = 1\n"},
        {"a number with a unit", options + "[Scan0]\nStart=474 MHz\nStop=482000\n",
         at + "[Scan0] Start=474 MHz is not a whole number; it reads as 474\n", "From 0.474 to 482.000 Mhz"},
        {"an empty number", "[Options]\nDevice=\n" + scan, at + "[Options] Device= is not a whole number; it reads as 0\n",
         "Total tranponders found = 1\n"},
        {"frequencies in MHz", options + "[Scan0]\nStart=474\nStop=482\n",
         at + "[Scan0] Start=474 is kHz, below every TV band; 474 MHz is Start=474000\n" + at +
             "[Scan0] Stop=482 is kHz, below every TV band; 482 MHz is Stop=482000\n",
         "From 0.474 to 0.482 Mhz"},
        {"no scan section", options, noInterval, "Scan interval 0\nTotal Scan Time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        RunResult r = RunConfig(dir, c.Config);
        EXPECT_EQ(0, r.ExitCode) << r.Out << r.Err;
        EXPECT_EQ(c.Err, r.Err);
        EXPECT_NE(std::string::npos, r.Out.find(c.OutHas)) << r.Out;
    }
}

// What the check writes goes to standard error only: standard output is
// byte for byte that of the corrected file's run but for what the mistakes
// changed.
TEST(ConfigCheck, StandardOutputIsUntouched)
{
    TempDir dir;
    RunResult mistaken = RunConfig(dir, "[Options]\nDevice=0\nFastScn=1\n[Scan0]\nStart=474000\nStop=482000\n[Sacn1]\n"
                                        "Start=1\n");
    RunResult clean = RunConfig(dir, "[Options]\nDevice=0\n[Scan0]\nStart=474000\nStop=482000\n");
    EXPECT_NE("", mistaken.Err);
    auto withoutTimes = [](std::string text) {
        for (size_t at = text.find("Time = "); at != std::string::npos; at = text.find("Time = ", at + 1))
            text.replace(at + 7, text.find('s', at + 7) - (at + 7), "T");
        return text;
    };
    EXPECT_EQ(withoutTimes(clean.Out), withoutTimes(mistaken.Out));
}

} // namespace
