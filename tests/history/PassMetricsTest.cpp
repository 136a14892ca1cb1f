// The metrics of a pass in the output stage: what the comparison with the
// previous pass (the history's, or the run's own) brings to the file, a pass
// that found nothing, the pass's end time from its stamp, and a file that
// cannot be written counted among the pass's failed files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Text.h"
#include "driver/PassHistory.h"
#include "driver/PassMetrics.h"
#include "driver/WritePassOutput.h"
#include "output/OutputTestHelpers.h"
#include "support/TestSupport.h"

using namespace tressel;
using outputtest::DvbTMultiplex;
using outputtest::Lines;
using testsupport::ConsoleCapture;
using testsupport::ReadFile;

namespace {

class PassMetrics : public outputtest::OutputTest {
protected:
    ScanSettings settings_ = {};

    void SetUp() override
    {
        OutputTest::SetUp();
        settings_.LocPos = 4000;
        settings_.ChangeThreshold = 3;
        settings_.PassInterval = 600;
        CopyText(settings_.LocName, sizeof settings_.LocName, "Europe");
        FormatText(settings_.ReportDir, sizeof settings_.ReportDir, "%s/", dir_.Path().c_str());
        FormatText(settings_.TPDir, sizeof settings_.TPDir, "%s/", dir_.Path().c_str());
        CopyText(settings_.Metrics, sizeof settings_.Metrics, File("tressel.prom").c_str());
    }

    // A pass of the output stage over one scanned interval: the number of
    // files that failed, and the console.
    int Pass(std::vector<TransponderInfo> records, uint32_t number, std::string* console = nullptr)
    {
        ConsoleCapture capture;
        PassRecord pass;
        BeginPassRecord(&pass, number, &settings_);
        CopyText(pass.Stamp, sizeof pass.Stamp, "2026-12-11T01:00:00.250+01:00");
        pass.Time = 1.5;
        NotePassInterval(&pass, 470000, 530000, false, -100, -100);
        NotePassIntervalEnd(&pass, true);
        int failed;
        if (records.empty()) {
            failed = RecordPassHistory(nullptr, 0, &pass, &settings_) < 0 ? 1 : 0;
            failed += WritePassMetrics(nullptr, 0, &pass, &settings_) < 0 ? 1 : 0;
        } else {
            failed = WritePassOutput(records.data(), static_cast<uint32_t>(records.size()), number, 1.5, &settings_,
                                     &pass);
        }
        if (console != nullptr)
            *console = capture.Text();
        return failed;
    }

    std::vector<std::string> Samples(const std::string& name)
    {
        std::vector<std::string> found;
        for (const std::string& line : Lines(ReadFile(File("tressel.prom")))) {
            if (line.rfind(name + "{", 0) == 0)
                found.push_back(line.substr(line.find('}') + 2));
        }
        return found;
    }
};

// With a history and without one, the second pass shows what it lost as
// found 0 and counts its changes; the file comes before the list, whose
// writer rounds the frequencies, so that the metrics keep them as found.
TEST_F(PassMetrics, TheSecondPassShowsWhatItLost)
{
    for (bool history : {true, false}) {
        SCOPED_TRACE(history ? "with a history" : "the run's own previous pass");
        CopyText(settings_.History, sizeof settings_.History, history ? File("watch.csv").c_str() : "");
        std::string console;
        ASSERT_EQ(Pass({DvbTMultiplex(474166, 28.0), DvbTMultiplex(490000, 25.0)}, 1, &console), 0);
        EXPECT_EQ(Samples("tressel_pass_changes"), std::vector<std::string>{"0"});
        EXPECT_EQ(Samples("tressel_transponder_frequency_hertz"), (std::vector<std::string>{"474166000", "490000000"}));
        const std::string tail = "Write metrics to " + File("tressel.prom") + " ...\nStore transponder info in " +
                                 File("4000.ini") + " ...\n";
        ASSERT_GE(console.size(), tail.size());
        EXPECT_EQ(console.substr(console.size() - tail.size()), tail);

        ASSERT_EQ(Pass({DvbTMultiplex(490000, 21.0)}, 2, &console), 0);
        EXPECT_EQ(Samples("tressel_transponder_found"), (std::vector<std::string>{"1", "0"}));
        EXPECT_EQ(Samples("tressel_transponder_snr_decibels"), std::vector<std::string>{"21"});
        EXPECT_EQ(Samples("tressel_pass_changes"), std::vector<std::string>{"2"}); // lost, and SNR -4 dB
        EXPECT_EQ(Samples("tressel_passes_total"), std::vector<std::string>{"2"});
        EXPECT_EQ(console.find("Lost transponder") != std::string::npos, history) << "printed with a history only";
        remove(File("watch.csv").c_str());
    }
}

// A pass that found nothing writes its metrics too: every transponder of
// the pass before is lost, and the pass's end is still told.
TEST_F(PassMetrics, APassThatFoundNothing)
{
    ASSERT_EQ(Pass({DvbTMultiplex(474000, 28.0)}, 1), 0);
    std::string console;
    ASSERT_EQ(Pass({}, 2, &console), 0);
    EXPECT_EQ(console, "Write metrics to " + File("tressel.prom") + " ...\n");
    EXPECT_EQ(Samples("tressel_transponder_found"), std::vector<std::string>{"0"});
    EXPECT_EQ(Samples("tressel_pass_transponders"), std::vector<std::string>{"0"});
    // 01:00:00.250 at +01:00 is 00:00:00.250 UTC; the pass took 1.5 s.
    EXPECT_EQ(Samples("tressel_pass_end_timestamp_seconds"), std::vector<std::string>{"1796947201.750"});
    EXPECT_EQ(Samples("tressel_pass_interval_seconds"), std::vector<std::string>{"600"});
}

// A metrics file that cannot be written gets "error !" and counts among
// the pass's failed files; the other files are written.
TEST_F(PassMetrics, AFileThatCannotBeWrittenCounts)
{
    CopyText(settings_.Metrics, sizeof settings_.Metrics, File("missing/tressel.prom").c_str());
    std::string console;
    EXPECT_EQ(Pass({DvbTMultiplex(474000, 28.0)}, 1, &console), 1);
    EXPECT_NE(console.find("Write metrics to " + File("missing/tressel.prom") + " ...\nerror !\n"), std::string::npos)
        << console;
    EXPECT_TRUE(testsupport::FileExists(File("4000.txt")));
    EXPECT_EQ(Pass({}, 2, &console), 1);
}

struct StampCase {
    const char* Stamp;
    bool Valid;
    double Seconds;
};

TEST(StampToUnixSeconds, ReadsThePassesOwnStamp)
{
    const StampCase cases[] = {
        {"1970-01-01T00:00:00.000+00:00", true, 0},
        {"2026-12-11T01:00:00.250+01:00", true, 1796947200.25},
        {"2024-02-29T23:59:59.999-05:30", true, 1709270999.999},
        {"2000-03-01T00:00:00.000+00:00", true, 951868800},
        {"0000-00-00T00:00:00.000+00:00", false, 0}, // what a pass gets when the clock cannot be read
        {"2026-12-11T01:00:00.250+01:00x", false, 0},
        {"2026-13-11T01:00:00.250+01:00", false, 0},
        {"", false, 0},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.Stamp);
        double seconds = -1;
        EXPECT_EQ(StampToUnixSeconds(c.Stamp, &seconds), c.Valid);
        if (c.Valid) {
            EXPECT_NEAR(seconds, c.Seconds, 1e-6);
        }
    }
}

} // namespace
