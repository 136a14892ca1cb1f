// The Prometheus text file of a pass: every family with its help and type,
// the labels as the exposition format wants them, lost and carried
// transponders, labels that stay while a transponder drifts, and a file
// that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "OutputTestHelpers.h"
#include "output/Metrics.h"

using namespace tressel;
using namespace outputtest;

namespace {

TransponderInfo T2(uint32_t frequency)
{
    return DvbT2Multiplex(frequency, 30.2);
}

TransponderInfo DvbT(uint32_t frequency, double snr)
{
    return DvbTMultiplex(frequency, snr);
}

class MetricsTest : public OutputTest {
protected:
    std::string path_ = File("tressel.prom");

    // Writes a pass: found, then carried, then lost records.
    int Write(const std::vector<TransponderInfo>& found, const std::vector<TransponderInfo>& carried = {},
              const std::vector<TransponderInfo>& lost = {}, const char* location = "Europe")
    {
        records_ = found;
        records_.insert(records_.end(), carried.begin(), carried.end());
        records_.insert(records_.end(), lost.begin(), lost.end());
        entries_.clear();
        for (size_t k = 0; k < records_.size(); ++k)
            entries_.push_back(MetricsTransponder{&records_[k], k < found.size() + carried.size()});
        MetricsInput in = {};
        in.Location = location;
        in.Transponders = entries_.data();
        in.Count = static_cast<uint32_t>(entries_.size());
        in.FoundThisPass = static_cast<uint32_t>(found.size());
        in.HasEndTime = true;
        in.EndTime = 1797033601.75;
        in.Duration = 1.5;
        in.Changes = 2;
        in.PassNumber = 7;
        in.IntervalSeconds = 600;
        return WriteMetrics(path_.c_str(), &in);
    }

    // The samples of one family, as "labels value" after the name.
    std::vector<std::string> Samples(const std::string& name)
    {
        std::vector<std::string> found;
        for (const std::string& line : Lines(testsupport::ReadFile(path_))) {
            if (line.rfind(name + "{", 0) == 0)
                found.push_back(line.substr(name.size()));
        }
        return found;
    }

    std::vector<TransponderInfo> records_;
    std::vector<MetricsTransponder> entries_;
};

// The whole file of a pass with one found transponder of each kind, one
// carried over (values as last measured) and one lost (found 0, nothing
// else).
TEST_F(MetricsTest, EveryFamilyOfAPass)
{
    ASSERT_EQ(Write({DvbT(474166, 28.1), T2(490000)}, {DvbT(522000, 18.5)}, {DvbT(506000, 25.0)}), 0);
    const std::string expected =
        "# HELP tressel_transponder_found 1 when the last pass that scanned the transponder's frequency found it, "
        "0 when this pass missed it.\n"
        "# TYPE tressel_transponder_found gauge\n"
        "tressel_transponder_found{location=\"Europe\",frequency_hertz=\"474166000\"} 1\n"
        "tressel_transponder_found{location=\"Europe\",frequency_hertz=\"490000000\"} 1\n"
        "tressel_transponder_found{location=\"Europe\",frequency_hertz=\"522000000\"} 1\n"
        "tressel_transponder_found{location=\"Europe\",frequency_hertz=\"506000000\"} 0\n"
        "# HELP tressel_transponder_frequency_hertz The frequency at which the tuner found the transponder.\n"
        "# TYPE tressel_transponder_frequency_hertz gauge\n"
        "tressel_transponder_frequency_hertz{location=\"Europe\",frequency_hertz=\"474166000\"} 474166000\n"
        "tressel_transponder_frequency_hertz{location=\"Europe\",frequency_hertz=\"490000000\"} 490000000\n"
        "tressel_transponder_frequency_hertz{location=\"Europe\",frequency_hertz=\"522000000\"} 522000000\n"
        "# HELP tressel_transponder_snr_decibels The transponder's signal-to-noise ratio.\n"
        "# TYPE tressel_transponder_snr_decibels gauge\n"
        "tressel_transponder_snr_decibels{location=\"Europe\",frequency_hertz=\"474166000\"} 28.1\n"
        "tressel_transponder_snr_decibels{location=\"Europe\",frequency_hertz=\"490000000\"} 30.2\n"
        "tressel_transponder_snr_decibels{location=\"Europe\",frequency_hertz=\"522000000\"} 18.5\n"
        "# HELP tressel_transponder_rf_level_dbm The RF input level of the transponder, dBm.\n"
        "# TYPE tressel_transponder_rf_level_dbm gauge\n"
        "tressel_transponder_rf_level_dbm{location=\"Europe\",frequency_hertz=\"474166000\"} -55\n"
        "tressel_transponder_rf_level_dbm{location=\"Europe\",frequency_hertz=\"490000000\"} -48\n"
        "tressel_transponder_rf_level_dbm{location=\"Europe\",frequency_hertz=\"522000000\"} -55\n"
        "# HELP tressel_transponder_data_rate_bytes_per_second The transponder's bit rate in bytes per second.\n"
        "# TYPE tressel_transponder_data_rate_bytes_per_second gauge\n"
        "tressel_transponder_data_rate_bytes_per_second{location=\"Europe\",frequency_hertz=\"474166000\"} 3012500\n"
        "tressel_transponder_data_rate_bytes_per_second{location=\"Europe\",frequency_hertz=\"490000000\"} 5025000\n"
        "tressel_transponder_data_rate_bytes_per_second{location=\"Europe\",frequency_hertz=\"522000000\"} 3012500\n"
        "# HELP tressel_transponder_info The transponder's transmission parameters as labels; the value is always "
        "1.\n"
        "# TYPE tressel_transponder_info gauge\n"
        "tressel_transponder_info{location=\"Europe\",frequency_hertz=\"474166000\",standard=\"DVB-T\","
        "modulation=\"64QAM\",code_rate=\"2/3\",code_rate_lp=\"1/2\",fft=\"8K FFT\",guard_interval=\"1/4\","
        "plp_ids=\"\"} 1\n"
        "tressel_transponder_info{location=\"Europe\",frequency_hertz=\"490000000\",standard=\"DVB-T2\","
        "modulation=\"256QAM\",code_rate=\"3/5\",code_rate_lp=\"?/?\",fft=\"32K FFT\",guard_interval=\"19/256\","
        "plp_ids=\"0 1 200\"} 1\n"
        "tressel_transponder_info{location=\"Europe\",frequency_hertz=\"522000000\",standard=\"DVB-T\","
        "modulation=\"64QAM\",code_rate=\"2/3\",code_rate_lp=\"1/2\",fft=\"8K FFT\",guard_interval=\"1/4\","
        "plp_ids=\"\"} 1\n"
        "# HELP tressel_pass_end_timestamp_seconds When the last pass ended, seconds since 1970.\n"
        "# TYPE tressel_pass_end_timestamp_seconds gauge\n"
        "tressel_pass_end_timestamp_seconds{location=\"Europe\"} 1797033601.750\n"
        "# HELP tressel_pass_duration_seconds How long the last pass scanned.\n"
        "# TYPE tressel_pass_duration_seconds gauge\n"
        "tressel_pass_duration_seconds{location=\"Europe\"} 1.500\n"
        "# HELP tressel_pass_transponders Transponders that the last pass found.\n"
        "# TYPE tressel_pass_transponders gauge\n"
        "tressel_pass_transponders{location=\"Europe\"} 2\n"
        "# HELP tressel_pass_changes Changes of the last pass against the pass before: new, lost and changed "
        "transponders.\n"
        "# TYPE tressel_pass_changes gauge\n"
        "tressel_pass_changes{location=\"Europe\"} 2\n"
        "# HELP tressel_passes_total Passes of this run so far: the last pass's number.\n"
        "# TYPE tressel_passes_total counter\n"
        "tressel_passes_total{location=\"Europe\"} 7\n"
        "# HELP tressel_pass_interval_seconds PassInterval: from the start of one pass to the start of the next "
        "(0: at once).\n"
        "# TYPE tressel_pass_interval_seconds gauge\n"
        "tressel_pass_interval_seconds{location=\"Europe\"} 600\n";
    EXPECT_EQ(testsupport::ReadFile(path_), expected);
    EXPECT_TRUE(testsupport::TempFilesBeside(path_).empty());
}

struct LocationCase {
    const char* LocName;
    const char* Label; // as written between the quotes
};

// Whatever LocName holds, the label value is valid: quotes, backslashes and
// line feeds escaped, control characters replaced, and a name that is not
// UTF-8 read as Latin-1.
TEST_F(MetricsTest, LocationLabelIsEscapedAndUtf8)
{
    const LocationCase cases[] = {
        {"Nord & <S\xc3\xbc\x64>", "Nord & <S\xc3\xbc\x64>"},
        {"S\xfc\x64", "S\xc3\xbc\x64"},
        {"a\"b\\c\nd\te", "a\\\"b\\\\c\\nd?e"},
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"}, // a surrogate is no UTF-8
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.LocName);
        ASSERT_EQ(Write({DvbT(474000, 20)}, {}, {}, c.LocName), 0);
        EXPECT_EQ(Samples("tressel_pass_transponders"), std::vector<std::string>{std::string("{location=\"") +
                                                                                 c.Label + "\"} 1"});
    }
}

// A transponder that the tuner reports a little off keeps its label, so
// that its series go on; a new one takes its own frequency; two records
// that would share a label are written once.
TEST_F(MetricsTest, LabelsStayWhileATransponderDrifts)
{
    ASSERT_EQ(Write({DvbT(474166, 28.0), DvbT(490000, 25.0)}), 0);
    ASSERT_EQ(Write({DvbT(474170, 27.0), DvbT(489600, 24.0), DvbT(498000, 20.0)}), 0);
    EXPECT_EQ(Samples("tressel_transponder_frequency_hertz"),
              (std::vector<std::string>{"{location=\"Europe\",frequency_hertz=\"474166000\"} 474170000",
                                        "{location=\"Europe\",frequency_hertz=\"490000000\"} 489600000",
                                        "{location=\"Europe\",frequency_hertz=\"498000000\"} 498000000"}));
    // Another location's labels are not this one's.
    ASSERT_EQ(Write({DvbT(474175, 27.0)}, {}, {}, "Berlin"), 0);
    EXPECT_EQ(Samples("tressel_transponder_found"),
              std::vector<std::string>{"{location=\"Berlin\",frequency_hertz=\"474175000\"} 1"});
    // The same transponder twice (a library that reports it twice).
    ASSERT_EQ(Write({DvbT(474175, 27.0), DvbT(474175, 26.0)}, {}, {}, "Berlin"), 0);
    EXPECT_EQ(Samples("tressel_transponder_snr_decibels"),
              std::vector<std::string>{"{location=\"Berlin\",frequency_hertz=\"474175000\"} 27"});
}

// Values the exposition format spells its own way.
TEST_F(MetricsTest, SpecialValues)
{
    TransponderInfo r = DvbT(474000, std::nan(""));
    TransponderInfo inf = DvbT(482000, -HUGE_VAL);
    ASSERT_EQ(Write({r, inf}), 0);
    EXPECT_EQ(Samples("tressel_transponder_snr_decibels"),
              (std::vector<std::string>{"{location=\"Europe\",frequency_hertz=\"474000000\"} NaN",
                                        "{location=\"Europe\",frequency_hertz=\"482000000\"} -Inf"}));
}

// A file that cannot be written leaves the one before as it was.
TEST_F(MetricsTest, AFileThatCannotBeWritten)
{
    ASSERT_EQ(Write({DvbT(474000, 20)}), 0);
    const std::string before = testsupport::ReadFile(path_);
    chmod(path_.c_str(), 0444);
    EXPECT_EQ(Write({DvbT(482000, 20)}), -2);
    EXPECT_EQ(testsupport::ReadFile(path_), before);
    path_ = File("missing/tressel.prom");
    EXPECT_EQ(Write({DvbT(474000, 20)}), -2);
}

} // namespace
