#include "driver/PassRecord.h"

#include "common/Text.h"
#include "platform/Platform.h"

namespace tressel {

const char* RunIdentifier()
{
    static char run[kRunIdCapacity];
    if (run[0] == '\0')
        FormatText(run, sizeof run, "%016llx", static_cast<unsigned long long>(PlatformRandomBits()));
    return run;
}

void BeginPassRecord(PassRecord* pass, uint32_t number, const ScanSettings* settings)
{
    pass->Number = number;
    pass->Time = 0.0;
    pass->IntervalCount = 0;
    pass->Stamp[0] = '\0';
    CopyText(pass->Run, sizeof pass->Run, RunIdentifier());
    if (settings->History[0] != '\0' || settings->BandPicture != 0 || settings->Metrics[0] != '\0')
        TakePassStamp(pass);
}

void TakePassStamp(PassRecord* pass)
{
    // A clock that cannot be read gives a stamp that still reads back as one.
    if (PlatformLocalTimeIso(pass->Stamp, sizeof pass->Stamp) < 0)
        CopyText(pass->Stamp, sizeof pass->Stamp, "0000-00-00T00:00:00.000+00:00");
}

void NotePassInterval(PassRecord* pass, uint32_t start, uint32_t stop, bool stepped, double minSnr1,
                      double minSnr2)
{
    if (pass->IntervalCount < kPictureIntervalCapacity) {
        pass->Complete[pass->IntervalCount] = false;
        pass->Intervals[pass->IntervalCount++] = PictureInterval{start, stop, stepped, minSnr1, minSnr2};
    }
}

void NotePassIntervalEnd(PassRecord* pass, bool complete)
{
    if (pass->IntervalCount > 0)
        pass->Complete[pass->IntervalCount - 1] = complete;
}

} // namespace tressel
