// The keys of a watch over time as start-up reads them: defaults, values,
// negative counts, and a file name longer than a path may be.
#include <gtest/gtest.h>

#include <string>

#include "driver/WatchSettings.h"
#include "support/TestSupport.h"

using namespace tressel;

namespace {

struct WatchCase {
    const char* Options; // the [Options] lines
    uint32_t PassInterval;
    uint32_t Passes;
    const char* Metrics;
    const char* History;
    int32_t ChangeThreshold;
};

TEST(WatchSettings, ReadsTheKeysOfAWatch)
{
    const WatchCase cases[] = {
        {"", 0, 0, "", "", 3},
        {"PassInterval=600\nPasses=144\nMetrics=tressel.prom\nHistory=watch.csv\nChangeThreshold=6\n", 600, 144,
         "tressel.prom", "watch.csv", 6},
        {"PassInterval=-5\nPasses=-1\n", 0, 0, "", "", 3},
        {"passinterval = 2147483647\nPASSES=1\n", 2147483647u, 1, "", "", 3},
    };
    testsupport::TempDir dir;
    const std::string config = dir.File("Tressel.ini");
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.Options);
        testsupport::WriteFile(config, std::string("[Options]\n") + c.Options);
        ScanSettings settings = {};
        ASSERT_EQ(ReadWatchSettings(&settings, config.c_str()), 0);
        EXPECT_EQ(settings.PassInterval, c.PassInterval);
        EXPECT_EQ(settings.Passes, c.Passes);
        EXPECT_STREQ(settings.Metrics, c.Metrics);
        EXPECT_STREQ(settings.History, c.History);
        EXPECT_EQ(settings.ChangeThreshold, c.ChangeThreshold);
    }
}

// A name cut to its field could name another file: start-up refuses it.
TEST(WatchSettings, RefusesAFileNameLongerThanAPath)
{
    testsupport::TempDir dir;
    const std::string config = dir.File("Tressel.ini");
    for (const char* key : {"Metrics", "History"}) {
        SCOPED_TRACE(key);
        testsupport::WriteFile(config, std::string("[Options]\n") + key + "=" + std::string(260, 'm') + "\n");
        ScanSettings settings = {};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ReadWatchSettings(&settings, config.c_str()), -1);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(std::string("tressel: the ") + key + " would be longer than 259 characters", 0), 0u)
            << err;
        testsupport::WriteFile(config, std::string("[Options]\n") + key + "=" + std::string(259, 'm') + "\n");
        EXPECT_EQ(ReadWatchSettings(&settings, config.c_str()), 0);
    }
}

} // namespace
