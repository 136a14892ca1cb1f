// The command line, the exit codes of a run whose passes ran, and the
// configuration looked up when none is named: the built program end to end
// with the virtual tuner.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

using testsupport::ExitStatus;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const std::string kBanner = "Tressel ver." TRESSEL_VERSION_TEXT "\n";

RunResult RunWithArgs(const std::vector<std::string>& args, const std::string& workDir = "")
{
    RunOptions options;
    options.Args = args;
    options.WorkDir = workDir;
    return testsupport::Run(options);
}

// The usage names what a user of the console needs: the options, the
// environment, the abort keys, every exit code and where the manual is.
TEST(CommandLine, HelpPrintsTheWholeUsageOnStandardOutput)
{
    for (const char* flag : {"-h", "--help"}) {
        SCOPED_TRACE(flag);
        RunResult r = RunWithArgs({flag});
        EXPECT_EQ(0, r.ExitCode);
        EXPECT_EQ("", r.Err);
        EXPECT_EQ(0u, r.Out.rfind("Usage: tressel [CONFIG]\n", 0)) << r.Out;
        for (const char* part : {"-V, --version", "TRESSEL_TUNER_LIBRARY", "TRESSEL_VIRTUAL_BAND",
                                 "/etc/tressel/Tressel.ini", "Ctrl+A", "SIGTERM", "251 (-5)", "250 (-6)",
                                 "252 (-4)", "man tressel"})
            EXPECT_NE(std::string::npos, r.Out.find(part)) << part;
    }
    // Help wins wherever it stands, and scans nothing.
    RunResult late = RunWithArgs({"my.ini", "--bogus", "--help"});
    EXPECT_EQ(0, late.ExitCode);
    EXPECT_EQ(0u, late.Out.rfind("Usage: tressel [CONFIG]\n", 0)) << late.Out;
}

TEST(CommandLine, VersionPrintsTheBannerAlone)
{
    for (const char* flag : {"-V", "--version"}) {
        RunResult r = RunWithArgs({flag});
        EXPECT_EQ(0, r.ExitCode) << flag;
        EXPECT_EQ(kBanner, r.Out) << flag;
        EXPECT_EQ("", r.Err) << flag;
    }
}

// An option the program does not know is no configuration name: the usage
// goes to standard error, standard output stays empty, nothing is scanned.
TEST(CommandLine, UnknownOptionsGiveTheUsageOnStandardErrorAndMinusOne)
{
    for (const char* option : {"-v", "--verbose", "-x", "--"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        RunResult r = RunWithArgs({option, "-q"}, dir.Path());
        if (std::string(option) == "--") {
            // "--" ends the options: "-q" is then a configuration name.
            EXPECT_EQ(0u, r.Out.rfind(kBanner + "Config name: ./-q\n", 0)) << r.Out;
            continue;
        }
        EXPECT_EQ(ExitStatus(-1), r.ExitCode);
        EXPECT_EQ("", r.Out);
        EXPECT_EQ(0u, r.Err.rfind(std::string("tressel: unknown option ") + option + "\nUsage: tressel [CONFIG]\n", 0))
            << r.Err;
        EXPECT_NE(std::string::npos, r.Err.find("Exit status:")) << r.Err;
    }
}

TEST(CommandLine, ASecondArgumentIsIgnoredWithAWarning)
{
    TempDir dir;
    WriteFile(dir.File("band.ini"), "[Transponder0]\nFrequency=474000\nBandwidth=8000\nStandard=6\n");
    WriteFile(dir.File("first.ini"), "[Options]\nDevice=0\n[Scan0]\nStart=474000\nStop=474000\n");
    RunOptions options;
    options.Args = {"first.ini", "second.ini", "third.ini"};
    options.WorkDir = dir.Path();
    options.Env = {{"TRESSEL_VIRTUAL_BAND", dir.File("band.ini")}};
    RunResult r = testsupport::Run(options);
    EXPECT_EQ(0u, r.Out.rfind(kBanner + "Config name: ./first.ini\n", 0)) << r.Out;
    EXPECT_EQ("tressel: only one configuration file is read: second.ini and any argument after it are ignored\n",
              r.Err);
}

// A scan that failed in the tuner library ends with -5, a file of a pass
// that could not be written with -6 (after all passes), and -5 wins.
TEST(ExitCode, TellsAFailedScanAndAFileNotWritten)
{
    const std::string band = "[Transponder0]\nFrequency=474000\nBandwidth=8000\nStandard=6\n";
    const std::string scan = "[Scan0]\nStart=474000\nStop=482000\n";
    struct Case {
        const char* Name;
        std::string Options;
        std::string Faults;
        int Exit;
        std::string Stop; // SIGINT once standard output holds this
    } cases[] = {
        {"all written", "", "", 0, ""},
        {"the sweep fails", "", "[Faults]\nTressel=1\n", -5, ""},
        {"the report cannot be written", "ReportDir=missing\n", "", -6, ""},
        // Written in the first pass, failing in the second: the failed file
        // is not forgotten at the end of a later pass.
        {"a repeating run whose first pass lacks a file", "ReportDir=missing\nLoop=2\n", "", -6,
         "---------- Pass 2 ----------\n"},
        {"a file not written, then a failed scan", "ReportDir=missing\nLoop=2\n", "[Faults]\nTressel=2\n", -5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        WriteFile(dir.File("band.ini"), c.Faults + band);
        WriteFile(dir.File("Tressel.ini"), "[Options]\nDevice=0\n" + c.Options + scan);
        RunOptions options;
        options.Args = {"Tressel.ini"};
        options.WorkDir = dir.Path();
        options.Env = {{"TRESSEL_VIRTUAL_BAND", dir.File("band.ini")}};
        if (!c.Stop.empty()) {
            options.SignalWhenOutputHas = c.Stop;
            options.SignalToSend = SIGINT;
        }
        RunResult r = testsupport::Run(options);
        EXPECT_EQ(0, r.Signal);
        EXPECT_EQ(ExitStatus(c.Exit), r.ExitCode) << r.Out << r.Err;
    }
}

// Without a configuration named: $XDG_CONFIG_HOME/tressel, then the
// system's /etc/tressel (TRESSEL_TEST_SYSCONFDIR stands for it), then beside
// the program; "Config name:" shows the one used.
TEST(ConfigLookup, TheFirstThatExistsIsUsedAndShown)
{
    TempDir dir;
    const std::string xdg = dir.File("xdg"), etc = dir.File("etc");
    for (const std::string& d : {xdg, xdg + "/tressel", etc})
        ASSERT_EQ(0, mkdir(d.c_str(), 0755));
    WriteFile(dir.File("band.ini"), "[Devices]\nCount=3\n");
    RunOptions options;
    options.WorkDir = dir.Path();
    options.Env = {{"TRESSEL_VIRTUAL_BAND", dir.File("band.ini")},
                   {"XDG_CONFIG_HOME", xdg},
                   {"TRESSEL_TEST_SYSCONFDIR", etc}};
    // Each file names another device, so that the run shows which was read.
    auto device = [](int n) { return "[Options]\nDevice=" + std::to_string(n) + "\n"; };

    RunResult beside = testsupport::Run(options);
    EXPECT_EQ(0u, beside.Out.rfind(kBanner + "Config name: " + testsupport::BinDir() + "/Tressel.ini\n", 0))
        << beside.Out;

    WriteFile(etc + "/Tressel.ini", device(2));
    RunResult system = testsupport::Run(options);
    EXPECT_EQ(0u, system.Out.rfind(kBanner + "Config name: " + etc + "/Tressel.ini\nScan interval 0\n", 0))
        << system.Out;

    WriteFile(xdg + "/tressel/Tressel.ini", device(1) + "[Scan0]\nStart=474000\nStop=482000\nStep=8\n");
    RunResult user = testsupport::Run(options);
    EXPECT_EQ(0u, user.Out.rfind(kBanner + "Config name: " + xdg + "/tressel/Tressel.ini\nScan interval 0\n"
                                           "From 474.000 to 482.000 Mhz",
                                 0))
        << user.Out;
    EXPECT_EQ(0, user.ExitCode) << user.Err;

    // A named file wins over all of them.
    WriteFile(dir.File("named.ini"), device(7));
    options.Args = {"named.ini"};
    RunResult named = testsupport::Run(options);
    EXPECT_EQ(kBanner + "Config name: ./named.ini\nCan't start device 7 !\n", named.Out);
}

} // namespace
