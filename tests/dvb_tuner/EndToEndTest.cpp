// The DVB tuner library end to end: the real program (and a probe that
// prints whole records) with libTresselDvb.so against the simulated
// frontend, preloaded, on each of its driver models. Skipped when the
// simulator is not built. Runs with realistic lock and table times go
// through libfaketime's speed-up (package faketime; in real time without
// it, and beside AddressSanitizer), which the simulator's clock and the
// library's waits both follow.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using testsupport::RunResult;

std::string SimLibrary()
{
    return testsupport::BinDir() + "/libTresselDvbSim.so";
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRESSEL_E2E_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TRESSEL_E2E_SANITIZED 1
#endif

// libfaketime, or "" where it is not installed. Beside AddressSanitizer it
// is never used: its start-up can deadlock with the sanitizer's own calls
// of clock_gettime (libfaketime issues 365 and 391), so the sanitized runs
// go in real time.
std::string FakeTimeLibrary()
{
#if !defined(TRESSEL_E2E_SANITIZED)
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/i386-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1"}) {
        if (testsupport::FileExists(path))
            return path;
    }
#endif
    return "";
}

// How much faster than real time the runs under libfaketime go.
constexpr const char* kSpeedUp = "+0 x20";

class DvbEndToEnd : public ::testing::Test {
protected:
    testsupport::TempDir dir;

    void SetUp() override
    {
        if (!testsupport::FileExists(SimLibrary()))
            GTEST_SKIP() << "the simulated frontend " << SimLibrary() << " is not built";
    }

    // The simulator on band; a short wait for the first status bit where
    // the band's multiplexes lock at once, or (fast) realistic waits sped
    // up by libfaketime.
    std::vector<std::pair<std::string, std::string>> Env(const std::string& band, bool fast = false)
    {
        testsupport::WriteFile(dir.File("band.ini"), band);
        std::vector<std::pair<std::string, std::string>> env = {
            {"LD_PRELOAD", SimLibrary()}, {"TRESSEL_VIRTUAL_BAND", dir.File("band.ini")},
            {"TRESSEL_TUNER_LIBRARY", "dvb"}};
        if (!fast) {
            env.push_back({"TRESSEL_DVB_CARRIER_MS", "150"});
        } else if (!FakeTimeLibrary().empty()) {
            env[0].second += " " + FakeTimeLibrary();
            env.push_back({"FAKETIME", kSpeedUp});
        }
        return env;
    }

    RunResult Probe(const std::string& band, const std::vector<std::string>& args, bool fast = false)
    {
        testsupport::RunOptions options;
        options.Program = testsupport::BinDir() + "/DvbProbe";
        options.Args = {testsupport::BinDir() + "/libTresselDvb.so", "0"};
        options.Args.insert(options.Args.end(), args.begin(), args.end());
        options.Env = Env(band, fast);
        return testsupport::Run(options);
    }

    RunResult Tressel(const std::string& band, const std::string& config, bool fast = false)
    {
        testsupport::WriteFile(dir.File("scan.ini"), config);
        testsupport::RunOptions options;
        options.Args = {"scan.ini"};
        options.WorkDir = dir.Path();
        options.Env = Env(band, fast);
        return testsupport::Run(options);
    }
};

// DVB-T without and with hierarchy, DVB-T2 with three PLPs, DVB-C at
// 6875 kS/s: what the band file says, and what the probe must print.
const char* const kMixedBand =
    "[Devices]\nName0=Sim demod\nProfile0=PROFILE\n"
    "[Transponder0]\nFrequency=474000\nBandwidth=8000\nStandard=6\nModulation=20\nFec=2\nSpectrum=1\n"
    "TransmissionMode=4\nGuardInterval=4\nRfLevel=-50\nSnr=28.5\n"
    "[Transponder1]\nFrequency=482000\nBandwidth=8000\nStandard=6\nModulation=20\nFec=1\nFecLp=3\nHierarchy=2\n"
    "Spectrum=2\nTransmissionMode=2\nGuardInterval=1\nRfLevel=-61\nSnr=19.5\n"
    "[Transponder2]\nFrequency=490000\nBandwidth=8000\nStandard=7\nModulation=22\nFec=13\nTransmissionMode=6\n"
    "GuardInterval=7\nPlpIds=0,1,2\nS1Signaling=1\nRfLevel=-44\nSnr=22.1\n"
    "[Transponder3]\nFrequency=306000\nBandwidth=8000\nSymbolRate=6875000\nStandard=8\nModulation=22\nFec=3\n"
    "RfLevel=-40\nSnr=33\n";

std::string Band(const char* profile)
{
    return std::regex_replace(kMixedBand, std::regex("PROFILE"), profile);
}

// The fields every locked record shares that the kernel cannot tell.
const std::string kUnknownT2 = "PilotPattern=255 ";
const std::string kTail = "FrameLength=0 ExtendedBandwidth=0 T2Mode=0 T2Version=255 ";

TEST_F(DvbEndToEnd, EveryFieldUnderEachDriverProfile)
{
    struct ProfileCase {
        const char* Profile;
        bool Spectrum;   // read back (the NIT does not carry it)
        bool T2Codes;    // DVB-T2 modulation and code rate read back
        bool Levels;     // statistics in the decibel scale
    };
    for (ProfileCase c : {ProfileCase{"readback", true, true, true}, ProfileCase{"auto", false, false, true},
                          ProfileCase{"relative", true, true, false}}) {
        SCOPED_TRACE(c.Profile);
        auto level = [&](const char* rf, const char* snr) {
            return c.Levels ? std::string("RfLevel=") + rf + " Snr=" + snr : std::string("RfLevel=0 Snr=0.000");
        };
        const std::string expected =
            "device 0: Sim demod (adapter0/frontend0)\ncaps 0x804000\n"
            "474000: Locked=1 Frequency=474000 Bandwidth=8000 SymbolRate=0 Standard=6 Modulation=20 Fec=2 FecLp=0 "
            "Spectrum=" + std::string(c.Spectrum ? "1" : "0") +
            " TransmissionMode=4 GuardInterval=4 Hierarchy=0 PlpCount=0 PlpIds= " + kUnknownT2 +
            "S1Signaling=0 Payload=3 " + kTail + "BitRate=19905882 " + level("-50", "28.500") + "\n" +
            "482000: Locked=1 Frequency=482000 Bandwidth=8000 SymbolRate=0 Standard=6 Modulation=20 Fec=1 FecLp=3 "
            "Spectrum=" + (c.Spectrum ? "2" : "0") +
            " TransmissionMode=2 GuardInterval=1 Hierarchy=2 PlpCount=0 PlpIds= " + kUnknownT2 +
            "S1Signaling=0 Payload=3 " + kTail + "BitRate=24128342 " + level("-61", "19.500") + "\n" +
            "490000: Locked=1 Frequency=490000 Bandwidth=8000 SymbolRate=0 Standard=7 Modulation=" +
            (c.T2Codes ? "22 Fec=13" : "0 Fec=0") +
            " FecLp=0 Spectrum=0 TransmissionMode=6 GuardInterval=7 Hierarchy=0 PlpCount=3 PlpIds=0,1,2 " +
            kUnknownT2 + "S1Signaling=1 Payload=3 " + kTail + "BitRate=0 " + level("-44", "22.100") + "\n" +
            "306000: Locked=1 Frequency=306000 Bandwidth=8000 SymbolRate=6875000 Standard=8 Modulation=22 Fec=3 "
            "FecLp=0 Spectrum=0 TransmissionMode=0 GuardInterval=0 Hierarchy=0 PlpCount=0 PlpIds= " +
            kUnknownT2 + "S1Signaling=0 Payload=3 " + kTail + "BitRate=50686275 " + level("-40", "33.000") + "\n";
        std::string out;
        for (auto args : std::vector<std::vector<std::string>>{
                 {"tune", "6", "474000", "482000"}, {"tune", "7", "490000"}, {"tune", "8", "306000"}}) {
            RunResult r = Probe(Band(c.Profile), args);
            ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
            // The device and caps lines once, then each run's records.
            out += out.empty() ? r.Out : r.Out.substr(r.Out.find('\n', r.Out.find("caps")) + 1);
        }
        EXPECT_EQ(out, expected);
    }
}

// Steps of 8 MHz over DVB-T, a slow DVB-T2 lock (2.4 s), a carrier that
// never locks, cable at both symbol rates, ATSC and ISDB-T (143 kHz above
// the raster, tuned on an 8 MHz raster), stepped and fast, with the
// library's own waits (sped up).
const char* const kScanBand =
    "[Devices]\nName0=Sim demod\nSystems0=DVBT,DVBT2,DVBC_ANNEX_A,ATSC,ISDBT\n"
    "[Transponder0]\nFrequency=474000\nBandwidth=8000\nStandard=6\nModulation=20\nFec=2\nTransmissionMode=4\n"
    "GuardInterval=4\nSnr=28.5\n"
    "[Transponder1]\nFrequency=482000\nBandwidth=8000\nStandard=7\nModulation=22\nFec=13\nTransmissionMode=6\n"
    "GuardInterval=7\nPlpIds=0\nLockMs=2400\nSnr=22.1\n"
    "[Transponder2]\nFrequency=490000\nBandwidth=8000\nStandard=7\nModulation=22\nNeverLocks=1\nSnr=20\n"
    "[Transponder3]\nFrequency=306000\nBandwidth=8000\nSymbolRate=6900000\nStandard=8\nModulation=20\nSnr=33\n"
    "[Transponder4]\nFrequency=314000\nBandwidth=8000\nSymbolRate=6875000\nStandard=8\nModulation=22\nSnr=31\n"
    "[Transponder5]\nFrequency=551000\nBandwidth=6000\nStandard=10\nModulation=16\nSnr=25\n"
    "[Transponder6]\nFrequency=563143\nBandwidth=6000\nStandard=12\nModulation=20\nSnr=24\n";

const char* const kScanConfig = "[Options]\nDevice=0\nFastScan=FAST\n"
                                "[Scan0]\nStart=474000\nStop=490000\nStep=8\nStd=2\n"
                                "[Scan1]\nStart=474000\nStop=474001\nStep=8\nStd=1\n"
                                "[Scan2]\nStart=306000\nStop=314000\nStep=8\nStd=3\n"
                                "[Scan3]\nStart=551000\nStop=551001\nStep=6\nStd=5\n"
                                "[Scan4]\nStart=563000\nStop=563001\nStep=8\nStd=7\n";

TEST_F(DvbEndToEnd, SteppedAndFastScansFindEveryLockableTransponder)
{
    for (const char* fast : {"0", "1"}) {
        SCOPED_TRACE(std::string("FastScan=") + fast);
        std::string config = std::regex_replace(kScanConfig, std::regex("FAST"), fast);
        RunResult r = Tressel(kScanBand, config, true);
        ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        for (const char* line : {"482.000 Mhz, BW 8 Mhz, DVB-T2/256QAM, 22.1 dB",
                                 "474.000 Mhz, BW 8 Mhz, DVB-T/64QAM, 28.5 dB",
                                 "306.000 Mhz, 6900 KS, DVB-C/64QAM, 33.0 dB",
                                 "314.000 Mhz, 6875 KS, DVB-C/256QAM, 31.0 dB",
                                 "551.000 Mhz, BW 6 Mhz, ATSC/8VSB, 25.0 dB",
                                 "563.143 Mhz, BW 6 Mhz, ISDB-T/64QAM, 24.0 dB"})
            EXPECT_NE(r.Out.find(line), std::string::npos) << line << "\n" << r.Out;
        EXPECT_EQ(r.Out.find("490.000 Mhz, BW"), std::string::npos) << "a carrier that never locks";
        EXPECT_NE(r.Out.find("Total tranponders found = 6\n"), std::string::npos) << r.Out;
        std::string report = testsupport::ReadFile(dir.File("4000.txt"));
        EXPECT_NE(report.find("Pilot Pattern: PP?\n"), std::string::npos) << report;
        EXPECT_NE(report.find("DVB-T2 Version: ?\n"), std::string::npos);
        EXPECT_EQ(r.Err, "");
    }
}

// A carrier without lock costs its lock window, no more; an empty channel
// only the carrier window.
TEST_F(DvbEndToEnd, ACarrierThatNeverLocksIsGivenUpWithinItsWindow)
{
    const std::string band = "[Transponder0]\nFrequency=490000\nBandwidth=8000\nStandard=6\nNeverLocks=1\n";
    auto started = std::chrono::steady_clock::now();
    RunResult r = Probe(band + "", {"tune", "6", "490000", "498000"});
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("490000: Locked=0 Frequency=490000"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("498000: Locked=0 Frequency=498000"), std::string::npos) << r.Out;
    // Default DVB-T lock window 1.5 s plus the 150 ms carrier window; the
    // bound is generous, it only catches a wait that does not end.
    EXPECT_LT(ms.count(), 5000) << "the wait did not give up";
}

TEST_F(DvbEndToEnd, DevicesThatCannotBeUsed)
{
    struct DeviceCase {
        const char* Name;
        std::string Band;
        int Exit;
        const char* Out;
        const char* Err;
    };
    const char* const config = "[Options]\nDevice=0\nFastScan=0\n[Scan0]\nStart=474000\nStop=498000\nStep=8\n";
    const char* const one = "[Transponder0]\nFrequency=474000\nBandwidth=8000\nStandard=6\nModulation=20\nSnr=30\n";
    const DeviceCase cases[] = {
        {"no frontend", "[Devices]\nCount=0\n", testsupport::ExitStatus(-2), "No devices !\n",
         "dvb tuner: no DVB frontend found: /dev/dvb holds no adapter"},
        {"no permission", std::string("[Devices]\nAccess0=denied\n") + one, testsupport::ExitStatus(-3),
         "Can't start device 0 !", "add your user to the video group"},
        {"busy", std::string("[Devices]\nAccess0=busy\n") + one, testsupport::ExitStatus(-3),
         "Can't start device 0 !", "dvb tuner: /dev/dvb/adapter0/frontend0 is busy"},
        {"vanishes mid-scan", std::string("[Devices]\nVanishAfterTunes0=2\n") + one, testsupport::ExitStatus(-5),
         "482.000 Mhz ... error !",
         "dvb tuner: /dev/dvb/adapter0/frontend0 failed during"},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        RunResult r = Tressel(c.Band, config);
        EXPECT_EQ(r.Signal, 0);
        EXPECT_EQ(r.ExitCode, c.Exit) << r.Out << r.Err;
        EXPECT_NE(r.Out.find(c.Out), std::string::npos) << r.Out;
        EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
        EXPECT_FALSE(testsupport::FileExists(dir.File("4000.txt"))) << "a failed run writes no files";
    }
}

TEST_F(DvbEndToEnd, FastScanOfMoreTranspondersThanTheTableHolds)
{
    std::string band = "[Devices]\nMaxFrequency0=2000000\n";
    for (int i = 0; i < 210; ++i) {
        band += "[Transponder" + std::to_string(i) + "]\nFrequency=" + std::to_string(100000 + i * 8000) +
                "\nBandwidth=8000\nStandard=6\nModulation=20\nFec=2\nTransmissionMode=4\nGuardInterval=4\nSnr=30\n";
    }
    RunResult r = Tressel(band, "[Options]\nDevice=0\nFastScan=1\n[Scan0]\nStart=100000\nStop=1780000\nStep=8\n"
                                "Std=1\n");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("Total tranponders found = 200\n"), std::string::npos) << r.Out;
    std::string report = testsupport::ReadFile(dir.File("4000.txt"));
    EXPECT_NE(report.find("TP N: 200\nFrequency: 1692.000 Mhz\n"), std::string::npos);
    EXPECT_EQ(report.find("TP N: 201"), std::string::npos);
}

// A driver with relative statistics only: the stepped scan keeps every
// transponder despite its SNR floor (0.0 dB is no measurement), and the run
// says once why the figures show 0.
TEST_F(DvbEndToEnd, RelativeStatisticsDropNothingAndAreNamedOnce)
{
    std::string band = "[Devices]\nProfile0=relative\n";
    for (int i = 0; i < 2; ++i)
        band += "[Transponder" + std::to_string(i) + "]\nFrequency=" + std::to_string(474000 + i * 8000) +
                "\nBandwidth=8000\nStandard=6\nModulation=20\nFec=2\nTransmissionMode=4\nGuardInterval=4\n"
                "RfLevel=-50\nSnr=30\n";
    RunResult r = Tressel(band, "[Options]\nDevice=0\nFastScan=0\nMinSNR1=10\n"
                                "[Scan0]\nStart=474000\nStop=482000\nStep=8\nStd=1\n");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("474.000 Mhz ... 474.000 Mhz, BW 8 Mhz, DVB-T/64QAM, 0.0 dB"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Total tranponders found = 2\n"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Err, "tressel: the SNR and the RF level are unknown for this device (the driver gives no figure in "
                     "dB): shown as 0, and no transponder is dropped for its SNR\n");
}

// Standard code 0 on each driver model, stepped and fast: DVB-T and a
// slow DVB-T2 multiplex (2.4 s to lock, longer than the 900 ms after which
// the kernel's loop re-tunes a si2168) whose NIT, like every table here,
// comes at on-air intervals, the NIT only after 8 s: both are found, the
// DVB-T2 one with the PLP list from the NIT.
TEST_F(DvbEndToEnd, AnyStandardFindsDvbTAndDvbT2OnEveryDriverModel)
{
#if defined(TRESSEL_E2E_SANITIZED)
    GTEST_SKIP() << "in real time (no libfaketime beside the sanitizer) its seven runs take minutes; the build "
                    "without the sanitizer runs it, and the sweep's plan on every kind of driver is tested "
                    "against the scripted frontend here too";
#endif
    const std::string transponders =
        "[Tables]\nRepetition=on-air\nNitMs=8000\n"
        "[Transponder0]\nFrequency=474000\nBandwidth=8000\nStandard=6\nModulation=20\nFec=2\nTransmissionMode=4\n"
        "GuardInterval=4\nCarrierMs=150\nLockMs=500\nRfLevel=-55\nSnr=28\n"
        "[Transponder1]\nFrequency=490000\nBandwidth=8000\nStandard=7\nModulation=22\nPlpIds=0,1,2\n"
        "CarrierMs=250\nLockMs=2400\nRfLevel=-60\nSnr=22\n"
        "[Transponder2]\nFrequency=506000\nBandwidth=8000\nStandard=6\nModulation=20\nFec=2\nTransmissionMode=4\n"
        "GuardInterval=4\nCarrierMs=150\nLockMs=500\nRfLevel=-58\nSnr=26\n";
    struct ModelCase {
        const char* Name;
        const char* Keys;
        bool Stepped; // the stepped scan too (its flow is the same for the others)
    };
    const ModelCase models[] = {
        {"sync (the default)", "", true},
        {"energy", "Status0=energy\n", false},
        {"blocking", "Status0=sync\nTune0=blocking\nPreLockStrength0=always\n", true},
        {"re-tuning every 900 ms", "Status0=energy\nRetuneMs0=900\n", false},
        {"the commonest stick", "Status0=sync\nRetuneMs0=900\nPreLockStrength0=always\nStrengthPeriodMs0=2000\n",
         false},
    };
    for (const ModelCase& m : models) {
        SCOPED_TRACE(m.Name);
        const std::string band = std::string("[Devices]\n") + m.Keys + transponders;
        for (bool sweep : {true, false}) {
            if (!sweep && !m.Stepped)
                continue;
            SCOPED_TRACE(sweep ? "fast" : "stepped");
            RunResult r = sweep ? Probe(band, {"sweep", "0", "474000", "514000", "8000", "0"}, true)
                                : Probe(band, {"tune", "0", "474000", "482000", "490000", "498000", "506000"}, true);
            ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
            const std::string prefix = sweep ? "found: Locked=1 Frequency=" : ": Locked=1 Frequency=";
            EXPECT_NE(r.Out.find(prefix + "474000 Bandwidth=8000 SymbolRate=0 Standard=6"), std::string::npos)
                << r.Out;
            EXPECT_NE(r.Out.find(prefix + "490000 Bandwidth=8000 SymbolRate=0 Standard=7 Modulation=22"),
                      std::string::npos)
                << r.Out;
            EXPECT_NE(r.Out.find("PlpCount=3 PlpIds=0,1,2 "), std::string::npos) << r.Out;
            EXPECT_NE(r.Out.find(prefix + "506000 Bandwidth=8000 SymbolRate=0 Standard=6"), std::string::npos)
                << r.Out;
            if (sweep) {
                EXPECT_NE(r.Out.find("sweep 1 count 3\n"), std::string::npos) << r.Out;
            } else {
                EXPECT_NE(r.Out.find("482000: Locked=0"), std::string::npos) << r.Out;
                EXPECT_NE(r.Out.find("498000: Locked=0"), std::string::npos) << r.Out;
            }
            EXPECT_EQ(r.Err, "");
        }
    }
}

// The windows follow the slowest multiplex found: after a DVB-T multiplex
// that took 1.2 s to lock and a fast one, later ones that take 1.1 s are
// still found (a sync status shows nothing until just before the lock).
TEST_F(DvbEndToEnd, CalibrationNeverShortensAWindowBelowWhatAMultiplexOfTheBandNeeded)
{
    std::string band = "[Devices]\nStatus0=sync\n";
    const uint32_t lockMs[] = {1200, 200, 1100, 1150};
    for (uint32_t i = 0; i < 4; ++i)
        band += "[Transponder" + std::to_string(i) + "]\nFrequency=" + std::to_string(474000 + 16000 * i) +
                "\nBandwidth=8000\nStandard=6\nModulation=20\nLockMs=" + std::to_string(lockMs[i]) + "\nSnr=25\n";
    RunResult r = Probe(band, {"sweep", "6", "474000", "530000", "8000", "0"}, true);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NE(r.Out.find("found: Locked=1 Frequency=" + std::to_string(474000 + 16000 * i)), std::string::npos)
            << r.Out;
}

} // namespace
