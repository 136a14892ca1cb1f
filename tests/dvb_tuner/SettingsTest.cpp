// The wait windows and symbol rates from the environment: defaults, every
// variable, and values that are refused.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "DvbSettings.h"

namespace {

std::map<std::string, std::string> gEnvironment;

// Handed to ReadDvbSettings in place of the process environment: an unset name gives nullptr, a
// set one its stored text, whose pointer lasts until gEnvironment next changes.
const char* Lookup(const char* name)
{
    auto found = gEnvironment.find(name);
    return found == gEnvironment.end() ? nullptr : found->second.c_str();
}

TEST(DvbSettings, DefaultsFindSlowDvbT2LocksWaitForRealTablesAndTryBothCableRates)
{
    // Cleared first so that no variable an earlier test left behind can stand in for a default.
    gEnvironment.clear();
    tressel::dvb::DvbSettings s = tressel::dvb::ReadDvbSettings(Lookup);
    EXPECT_EQ(s.CarrierMs, 0u) << "no bound below the lock window: a sync driver's first bit comes just before it";
    EXPECT_GE(s.LockMsDvbT2, 2500u);
    EXPECT_GT(s.LockMsDvbT2, s.LockMsDvbT);
    EXPECT_GE(s.NitMs, 10000u) << "a NIT comes every 10 s on air";
    EXPECT_GE(s.PatMs, 500u);
    EXPECT_NE(s.Calibrate, 0u);
    EXPECT_EQ(s.Trace, 0u);
    ASSERT_EQ(s.SymbolRateCount, 2u);
    EXPECT_EQ(s.SymbolRates[0], 6900000u);
    EXPECT_EQ(s.SymbolRates[1], 6875000u);
}

TEST(DvbSettings, EveryVariableOverridesItsDefault)
{
    // Symbol rates are given in thousands ("6111" becomes 6111000, as the checks below expect),
    // and a space after a comma is accepted.
    gEnvironment = {{"TRESSEL_DVB_CARRIER_MS", "250"},     {"TRESSEL_DVB_LOCK_MS_DVBT", "1100"},
                    {"TRESSEL_DVB_LOCK_MS_DVBT2", "4000"}, {"TRESSEL_DVB_LOCK_MS_DVBC", "700"},
                    {"TRESSEL_DVB_LOCK_MS_ATSC", "1300"},  {"TRESSEL_DVB_LOCK_MS_ISDBT", "1400"},
                    {"TRESSEL_DVB_PAT_MS", "900"},         {"TRESSEL_DVB_NIT_MS", "11000"},
                    {"TRESSEL_DVB_CALIBRATE", "0"},        {"TRESSEL_DVB_MIN_WINDOW_MS", "90"},
                    {"TRESSEL_DVB_MARGIN_PERCENT", "25"},  {"TRESSEL_DVB_STRENGTH_MS", "70"},
                    {"TRESSEL_DVB_FLOOR_DB", "5"},         {"TRESSEL_DVB_TRACE", "1"},
                    {"TRESSEL_DVB_SYMBOL_RATES", "6111, 6900,5217"}};
    tressel::dvb::DvbSettings s = tressel::dvb::ReadDvbSettings(Lookup);
    EXPECT_EQ(s.CarrierMs, 250u);
    EXPECT_EQ(s.LockMsDvbT, 1100u);
    EXPECT_EQ(s.LockMsDvbT2, 4000u);
    EXPECT_EQ(s.LockMsCable, 700u);
    EXPECT_EQ(s.LockMsAtsc, 1300u);
    EXPECT_EQ(s.LockMsIsdbT, 1400u);
    EXPECT_EQ(s.PatMs, 900u);
    EXPECT_EQ(s.NitMs, 11000u);
    EXPECT_EQ(s.Calibrate, 0u);
    EXPECT_EQ(s.MinWindowMs, 90u);
    EXPECT_EQ(s.MarginPercent, 25u);
    EXPECT_EQ(s.StrengthMs, 70u);
    EXPECT_EQ(s.FloorDb, 5u);
    EXPECT_EQ(s.Trace, 1u);
    ASSERT_EQ(s.SymbolRateCount, 3u);
    EXPECT_EQ(s.SymbolRates[0], 6111000u);
    EXPECT_EQ(s.SymbolRates[1], 6900000u);
    EXPECT_EQ(s.SymbolRates[2], 5217000u);
}

TEST(DvbSettings, ValuesThatAreNoNumbersKeepTheDefaults)
{
    tressel::dvb::DvbSettings defaults = tressel::dvb::DefaultDvbSettings();
    // Each bad text is set on a number variable and on the rate list at once: a sign, a word, a
    // unit suffix, a value too large and an empty string must all leave both at their defaults.
    for (const char* bad : {"-5", "fast", "12ms", "99999999", ""}) {
        gEnvironment = {{"TRESSEL_DVB_CARRIER_MS", bad}, {"TRESSEL_DVB_SYMBOL_RATES", bad}};
        tressel::dvb::DvbSettings s = tressel::dvb::ReadDvbSettings(Lookup);
        EXPECT_EQ(s.CarrierMs, defaults.CarrierMs) << bad;
        EXPECT_EQ(s.SymbolRateCount, defaults.SymbolRateCount) << bad;
    }
    // A list holding a zero rate is expected to give a count of 2, the same count the defaults
    // have.
    gEnvironment = {{"TRESSEL_DVB_SYMBOL_RATES", "6900,0"}};
    EXPECT_EQ(tressel::dvb::ReadDvbSettings(Lookup).SymbolRateCount, 2u);
    // Nine entries: the first rate is expected to stay the default 6900000 rather than become
    // 1000, so this list is not taken.
    gEnvironment = {{"TRESSEL_DVB_SYMBOL_RATES", "1,2,3,4,5,6,7,8,9"}};
    EXPECT_EQ(tressel::dvb::ReadDvbSettings(Lookup).SymbolRates[0], 6900000u);
}

} // namespace
