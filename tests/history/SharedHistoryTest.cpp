// A history that runs share: what lies at its path when it is no regular
// file, the lock of another run, an append that fails on a full disk, the
// run that keeps passes of two runs apart, a file begun without that
// column, and the read of the last passes from the file's end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/Text.h"
#include "driver/PassHistory.h"
#include "driver/WritePassOutput.h"
#include "output/HistoryFile.h"
#include "output/OutputTestHelpers.h"
#include "support/FakeServices.h"
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

using namespace tressel;
using outputtest::Lines;
using testsupport::ConsoleCapture;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TransponderInfo DvbT(uint32_t frequency, double snr)
{
    return outputtest::DvbTMultiplex(frequency, snr, -50);
}

const std::vector<TransponderInfo> kPass = {DvbT(474000, 28.0), DvbT(490000, 25.5), DvbT(506000, 22.0)};

class SharedHistory : public ::testing::Test {
protected:
    TempDir dir_;
    std::string path_ = dir_.File("watch.csv");
    ScanSettings settings_ = {};

    void SetUp() override
    {
        settings_.LocPos = 4000;
        settings_.ChangeThreshold = 3;
        CopyText(settings_.LocName, sizeof settings_.LocName, "Europe");
        FormatText(settings_.ReportDir, sizeof settings_.ReportDir, "%s/", dir_.Path().c_str());
        FormatText(settings_.TPDir, sizeof settings_.TPDir, "%s/", dir_.Path().c_str());
        CopyText(settings_.History, sizeof settings_.History, path_.c_str());
    }

    // One pass of the history alone: its result, and what it printed.
    int Record(std::vector<TransponderInfo> pass, uint32_t number, std::string* printed = nullptr)
    {
        ConsoleCapture console;
        PassRecord record;
        BeginPassRecord(&record, number, &settings_);
        int result = RecordPassHistory(pass.data(), static_cast<uint32_t>(pass.size()), &record, &settings_);
        if (printed != nullptr)
            *printed = console.Text();
        return result;
    }
};

// A FIFO, a symbolic link (to a file, or to none yet) and a directory at the
// history's path are never opened through: one line says so, the pass
// counts the history as not written, and its other files are written. The
// FIFO would block an open for writing without a reader.
TEST_F(SharedHistory, AnythingButARegularFileIsRefusedAndThePassGoesOn)
{
    const std::string target = dir_.File("elsewhere.csv");
    struct Planted {
        const char* Name;
        std::function<void(const std::string&)> Make;
    } planted[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"link to a file", [&](const std::string& p) {
             WriteFile(target, "someone's file\n");
             ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0);
         }},
        {"dangling link", [&](const std::string& p) { ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0); }},
        {"directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
    };
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.Name);
        unlink(target.c_str());
        unlink(path_.c_str());
        rmdir(path_.c_str());
        remove(dir_.File("4000.txt").c_str());
        p.Make(path_);
        const bool hadTarget = FileExists(target);

        std::vector<TransponderInfo> pass = kPass;
        ConsoleCapture console;
        PassRecord record;
        BeginPassRecord(&record, 1, &settings_);
        int failed = WritePassOutput(pass.data(), 3, 1, 1.0, &settings_, &record);

        EXPECT_EQ(failed, 1);
        std::vector<std::string> lines = Lines(console.Text());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "History " + path_ + " is not a regular file: not compared, not written");
        EXPECT_TRUE(FileExists(dir_.File("4000.txt")));
        EXPECT_TRUE(FileExists(dir_.File("4000.ini")));
        EXPECT_EQ(FileExists(target), hadTarget);
        if (hadTarget) {
            EXPECT_EQ(ReadFile(target), "someone's file\n");
        }
    }
}

// A run that holds the lock longer than the bound costs this pass its
// history: a line on standard error while waiting, one on the console
// after, and the file as it was.
TEST_F(SharedHistory, AnotherRunsLockIsWaitedForWithABound)
{
    ASSERT_EQ(Record(kPass, 1), 0);
    const std::string before = ReadFile(path_);
    int other = open(path_.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);

    testsupport::FakeServices services;
    std::string printed;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Record(kPass, 2, &printed), -1);
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(printed, "History " + path_ + " is locked by another run: not compared, not written\n");
    EXPECT_EQ(err, "tressel: history " + path_ + " is locked by another run; waiting up to 10 s\n");
    EXPECT_GE(services.State().NowMs, kHistoryLockWaitMs);
    EXPECT_LT(services.State().NowMs, kHistoryLockWaitMs + 2 * kHistoryLockRetryMs);
    EXPECT_EQ(ReadFile(path_), before);
    close(other);
}

// A lock that another process lets go during the wait is had, and the pass
// is compared and appended as usual.
TEST_F(SharedHistory, ALockLetGoDuringTheWaitIsHad)
{
    ASSERT_EQ(Record(kPass, 1), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A process lock, as lockf and Python's fcntl.lockf take it.
        int fd = open(path_.c_str(), O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        bool locked = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
        char byte = locked ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        usleep(300 * 1000);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    std::string printed;
    ::testing::internal::CaptureStderr();
    int result = Record(kPass, 2, &printed);
    std::string err = ::testing::internal::GetCapturedStderr();
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, "");
    EXPECT_NE(err.find("is locked by another run; waiting up to 10 s"), std::string::npos) << err;
    EXPECT_EQ(Lines(ReadFile(path_)).size(), 1u + 2 * kPass.size());
}

// An append that the disk refuses part of the way is cut back: the file is
// exactly as it was, and the next pass compares with the pass before.
TEST_F(SharedHistory, AFailedAppendLeavesTheFileAsItWas)
{
    ASSERT_EQ(Record(kPass, 1), 0);
    const std::string before = ReadFile(path_);
    std::string printed;
    {
        testsupport::FileSizeLimit limit(before.size() + 100);
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(Record({DvbT(474000, 10.0), DvbT(490000, 25.5)}, 2, &printed), -1);
    }
    EXPECT_NE(printed.find("Cannot append to history " + path_ + " !\n"), std::string::npos) << printed;
    EXPECT_EQ(ReadFile(path_), before);

    // A new history that cannot take its header and rows stays empty.
    const std::string fresh = dir_.File("fresh.csv");
    CopyText(settings_.History, sizeof settings_.History, fresh.c_str());
    {
        testsupport::FileSizeLimit limit(64);
        EXPECT_EQ(Record(kPass, 1), -1);
    }
    EXPECT_EQ(ReadFile(fresh), "");
    EXPECT_EQ(Record(kPass, 1), 0);
    EXPECT_EQ(Lines(ReadFile(fresh)).size(), 1u + kPass.size());
}

// Two runs that start a pass of the same number in the same millisecond
// still write two passes: the run tells them apart.
TEST_F(SharedHistory, TheRunKeepsPassesOfTwoRunsApart)
{
    static HistoryLog log;
    ClearHistory(&log);
    const char* stamp = "2026-12-11T01:00:00.000+01:00";
    ASSERT_EQ(AppendHistory(path_.c_str(), &log, kPass.data(), 3, HistoryPassKey{stamp, "aaaa", 1}), 0);
    ReadHistory(path_.c_str(), &log);
    ASSERT_EQ(AppendHistory(path_.c_str(), &log, kPass.data(), 2, HistoryPassKey{stamp, "bbbb", 1}), 0);
    ReadHistory(path_.c_str(), &log);
    ASSERT_EQ(log.PassCount, 2u);
    EXPECT_STREQ(HistoryPassAt(&log, 0)->Run, "aaaa");
    EXPECT_STREQ(HistoryPassAt(&log, 1)->Run, "bbbb");
    EXPECT_EQ(HistoryPassAt(&log, 1)->Count, 2u);
    EXPECT_EQ(log.LastCount, 2u);
    EXPECT_EQ(log.UnreadableLines, 0u);
}

// A history begun before runs were told apart keeps its 24 columns: no
// second header, rows without the run, read back and compared with.
TEST_F(SharedHistory, AHistoryWithoutTheRunColumnKeepsIt)
{
    std::string old = std::string(kHistoryHeaderWithoutRun) +
                      "\r\n2026-12-11T01:00:00.000+01:00,1,found,474000,DVB-T,6,64QAM,20,8000,0,2/3,2,1/2,1,"
                      "8K FFT,4,1/4,4,NONE,0,,-50,28,24100000\r\n";
    WriteFile(path_, old);
    std::string printed;
    ASSERT_EQ(Record({DvbT(474000, 20.0)}, 1, &printed), 0);
    EXPECT_EQ(printed, "Changed 474.000 MHz SNR: 28.0 -> 20.0 dB\n");
    std::string now = ReadFile(path_);
    ASSERT_EQ(now.compare(0, old.size(), old), 0);
    std::vector<std::string> lines = Lines(now);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(std::count(lines[2].begin(), lines[2].end(), ','), 23) << lines[2];
    static HistoryLog log;
    ReadHistory(path_.c_str(), &log);
    EXPECT_FALSE(log.HasRunColumn);
    EXPECT_EQ(log.PassCount, 2u);
    EXPECT_EQ(log.UnreadableLines, 0u);
}

// The passes are read from the end: damage far before the passes read is
// never seen, rows that cross the reader's chunks come back whole, and a
// line longer than a chunk counts as one unreadable line.
TEST_F(SharedHistory, TheLastPassesAreReadFromTheEnd)
{
    static HistoryLog log;
    ClearHistory(&log);
    std::string text = std::string(kHistoryHeader) + "\r\n";
    text += std::string(200000, 'x') + "\r\n"; // longer than a chunk
    for (int k = 0; k < 500; ++k)
        text += "garbage\r\n";
    log.State = HistoryState::Ours;
    std::vector<char> rows(64 * 1024);
    for (uint32_t pass = 1; pass <= 400; ++pass) {
        std::vector<TransponderInfo> records;
        for (uint32_t k = 0; k < 1 + pass % 7; ++k)
            records.push_back(DvbT(474000 + k * 8000, pass));
        int n = FormatHistoryRows(rows.data(), rows.size(), &log, records.data(), static_cast<uint32_t>(records.size()),
                                  HistoryPassKey{"2026-12-11T01:00:00.000+01:00", "0123456789abcdef", pass});
        ASSERT_GT(n, 0);
        text.append(rows.data(), static_cast<size_t>(n));
    }
    WriteFile(path_, text);

    HistoryFile file;
    ASSERT_EQ(OpenHistoryFile(&file, path_.c_str(), false), HistoryAccess::ReadOnly);
    ReadHistoryTail(&file, &log, 1);
    EXPECT_EQ(log.PassCount, 1u);
    EXPECT_EQ(log.UnreadableLines, 0u);
    EXPECT_EQ(log.LastCount, 1u + 400 % 7);
    EXPECT_EQ(log.Last[0].Frequency, 474000u);
    EXPECT_DOUBLE_EQ(log.Last[0].Snr, 400);

    ReadHistoryTail(&file, &log, kHistoryPassCapacity);
    ASSERT_EQ(log.PassCount, kHistoryPassCapacity);
    EXPECT_EQ(log.UnreadableLines, 0u);
    for (uint32_t i = 0; i < kHistoryPassCapacity; ++i) {
        const HistoryPass* pass = HistoryPassAt(&log, i);
        uint32_t number = 351 + i;
        ASSERT_EQ(pass->PassNumber, number);
        ASSERT_EQ(pass->Count, 1u + number % 7);
        EXPECT_DOUBLE_EQ(pass->Points[0].Snr, number);
    }
    CloseHistoryFile(&file);

    // All the way back to the header: the damage is counted, the long line once.
    WriteFile(path_, std::string(kHistoryHeader) + "\r\n" + std::string(200000, 'x') + "\r\n" +
                         text.substr(text.size() - 200));
    ReadHistory(path_.c_str(), &log);
    EXPECT_EQ(log.UnreadableLines, 2u); // the long line and the cut first row
}

} // namespace
