// A Linux user's first run: the tuner library chosen by default (the DVB
// library when /dev/dvb holds an adapter, the virtual tuner with a word on
// standard error otherwise), and the sample configuration scanned with the
// DVB library on the simulated frontend's built-in band.
#include <gtest/gtest.h>

#include <string>

#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;

const std::string kSimulated =
    "tressel: no DVB adapter in /dev/dvb, so the virtual tuner answers: its transponders are simulated "
    "(TRESSEL_TUNER_LIBRARY=dvb or =virtual chooses the library)\n";

std::string SimLibrary()
{
    return testsupport::BinDir() + "/libTresselDvbSim.so";
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class FirstRun : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override
    {
        if (!testsupport::FileExists(SimLibrary()))
            GTEST_SKIP() << "the simulated frontend " << SimLibrary() << " is not built";
    }

    // The sample configuration, from the working directory.
    RunResult Sample(std::vector<std::pair<std::string, std::string>> env)
    {
        testsupport::WriteFile(dir.File("Tressel.ini"),
                               testsupport::ReadFile(std::string(TRESSEL_SOURCE_DIR) + "/Tressel.ini"));
        RunOptions options;
        options.Args = {"Tressel.ini"};
        options.WorkDir = dir.Path();
        options.Env = env;
        return testsupport::Run(options);
    }
};

// With an adapter under /dev/dvb (the simulated frontend makes one), the
// DVB library answers: its device name shows the node, nothing is said of
// a simulation.
TEST_F(FirstRun, AnAdapterChoosesTheDvbLibrary)
{
    testsupport::WriteFile(dir.File("band.ini"), "[Devices]\nName0=Sim demod\n");
    testsupport::WriteFile(dir.File("list.ini"), "[Options]\nDevice=-1\n");
    RunOptions options;
    options.Args = {"list.ini"};
    options.WorkDir = dir.Path();
    options.Stdin = "9\n";
    options.Env = {{"TRESSEL_TUNER_LIBRARY", ""},
                   {"LD_PRELOAD", SimLibrary()},
                   {"TRESSEL_VIRTUAL_BAND", dir.File("band.ini")}};
    RunResult r = testsupport::Run(options);
    EXPECT_NE(std::string::npos, r.Out.find("Device 0: Sim demod (adapter0/frontend0)\n")) << r.Out;
    EXPECT_EQ(std::string::npos, r.Err.find("simulated")) << r.Err;
    EXPECT_NE(std::string::npos, r.Err.find("dvb tuner: there is no device 9")) << r.Err;
}

// Without one, the virtual tuner answers and the user is told, once, on
// standard error; standard output is what the virtual tuner chosen by name
// gives, and a user who chose it by name is told nothing.
TEST_F(FirstRun, NoAdapterChoosesTheVirtualTunerAndSaysSo)
{
    // The simulated frontend with no device hides whatever /dev/dvb the
    // machine has; the band has no devices for the virtual tuner either.
    testsupport::WriteFile(dir.File("band.ini"), "[Devices]\nCount=0\n");
    const std::vector<std::pair<std::string, std::string>> hidden = {
        {"LD_PRELOAD", SimLibrary()}, {"TRESSEL_VIRTUAL_BAND", dir.File("band.ini")}};
    auto with = [&](const char* library) {
        auto env = hidden;
        env.push_back({"TRESSEL_TUNER_LIBRARY", library});
        return Sample(env);
    };
    RunResult byDefault = with("");
    RunResult byName = with("virtual");
    EXPECT_EQ(testsupport::ExitStatus(-2), byDefault.ExitCode);
    EXPECT_EQ(kSimulated, byDefault.Err);
    EXPECT_EQ("", byName.Err);
    EXPECT_EQ(byName.Out, byDefault.Out);
    EXPECT_NE(std::string::npos, byDefault.Out.find("No devices !\n"));

    // Where the machine has no adapter, the whole first run: the built-in
    // band's twelve transponders, and the one line.
    if (tressel::PlatformHasDvbAdapter("/dev/dvb"))
        return;
    RunResult first = Sample({{"TRESSEL_TUNER_LIBRARY", ""}});
    EXPECT_EQ(0, first.ExitCode) << first.Err;
    EXPECT_EQ(kSimulated, first.Err);
    EXPECT_NE(std::string::npos, first.Out.find("Total tranponders found = 12\n")) << first.Out;
}

// The sample configuration scans where a real tuner finds transponders: the
// DVB library, which locks only near a channel's centre, finds all twelve of
// the simulated frontend's built-in band, the cable ones on their raster.
TEST_F(FirstRun, TheSampleConfigurationFindsTheWholeBuiltInBandThroughTheDvbLibrary)
{
    RunResult r = Sample({{"LD_PRELOAD", SimLibrary()},
                          {"TRESSEL_TUNER_LIBRARY", "dvb"},
                          // The simulated demodulator locks at once (its status
                          // is a function of the time, so no lock can come late):
                          // short waits keep the test quick.
                          {"TRESSEL_DVB_CARRIER_MS", "30"},
                          {"TRESSEL_DVB_LOCK_MS_DVBT", "300"}});
    EXPECT_EQ(0, r.ExitCode) << r.Out << r.Err;
    EXPECT_EQ("", r.Err);
    EXPECT_NE(std::string::npos, r.Out.find("Total tranponders found = 12\n")) << r.Out;
    for (const char* cable : {"306.000 Mhz, 6900 KS, DVB-C/256QAM", "346.000 Mhz, 6900 KS, DVB-C/256QAM",
                              "386.000 Mhz, 6875 KS, DVB-C/64QAM", "434.000 Mhz, 6875 KS, DVB-C/64QAM"})
        EXPECT_NE(std::string::npos, r.Out.find(cable)) << cable << "\n" << r.Out;
    EXPECT_EQ(8u, CountOf(r.Out, " Mhz, BW 8 Mhz, DVB-T")) << r.Out;
}

} // namespace
