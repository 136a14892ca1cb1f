#include "driver/PassMetrics.h"

#include <cstdio>

#include "common/Console.h"
#include "driver/PassHistory.h"
#include "output/Metrics.h"

namespace tressel {
namespace {

MetricsTransponder gTransponders[2 * kTableCapacity];

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, uint32_t month, uint32_t day)
{
    year -= month <= 2 ? 1 : 0;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    uint32_t yearOfEra = static_cast<uint32_t>(year - era * 400);
    uint32_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    uint32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

} // namespace

bool StampToUnixSeconds(const char* stamp, double* seconds)
{
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0, offsetHours = 0, offsetMinutes = 0;
    char sign = 0;
    int used = 0;
    if (sscanf(stamp, "%4d-%2u-%2uT%2u:%2u:%2u.%3u%c%2u:%2u%n", &year, &month, &day, &hour, &minute, &second,
               &millis, &sign, &offsetHours, &offsetMinutes, &used) != 10 ||
        stamp[used] != '\0' || (sign != '+' && sign != '-') || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour > 23 || minute > 59 || second > 60 || year < 1970)
        return false;
    int64_t offset = (static_cast<int64_t>(offsetHours) * 60 + offsetMinutes) * 60 * (sign == '-' ? -1 : 1);
    int64_t local = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    *seconds = static_cast<double>(local - offset) + millis / 1000.0;
    return true;
}

int WritePassMetrics(const TransponderInfo* table, uint32_t count, const PassRecord* pass,
                     const ScanSettings* settings)
{
    if (settings->Metrics[0] == '\0')
        return 0;
    ConsolePrintf("Write metrics to %s ...\n", settings->Metrics);
    // This pass's transponders, then those it carried over with the values
    // last measured, then those it lost.
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        gTransponders[n++] = MetricsTransponder{&table[i], true};
    const PassComparison* comparison = ComparisonOfPass(pass->Number);
    for (int lost = 0; lost <= 1 && comparison != nullptr; ++lost) {
        for (uint32_t j = 0; j < comparison->MissedCount; ++j) {
            if (comparison->Missed[j].Lost == (lost != 0))
                gTransponders[n++] = MetricsTransponder{&comparison->Missed[j].Record, lost == 0};
        }
    }
    MetricsInput input = {};
    input.Location = settings->LocName;
    input.Transponders = gTransponders;
    input.Count = n;
    input.FoundThisPass = count;
    double start = 0;
    input.HasEndTime = StampToUnixSeconds(pass->Stamp, &start);
    input.EndTime = start + pass->Time;
    input.Duration = pass->Time;
    input.Changes = comparison != nullptr ? comparison->Changes : 0;
    input.PassNumber = pass->Number;
    input.IntervalSeconds = settings->PassInterval;
    if (WriteMetrics(settings->Metrics, &input) != 0) {
        ConsolePuts("error !");
        return -1;
    }
    return 0;
}

} // namespace tressel
