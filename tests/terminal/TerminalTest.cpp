// The program under an interactive shell with job control on a
// pseudo-terminal: stopped with Ctrl+Z and continued with bg it leaves the
// shell's terminal settings alone at its end; started with & and brought
// back with fg it honours Ctrl+A.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "support/TestSupport.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

long NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// An interactive bash on the slave side of a pseudo-terminal.
class ShellOnPty {
public:
    explicit ShellOnPty(const std::string& workDir)
    {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(workDir.c_str()) != 0)
                _exit(126);
            setenv("PS1", "$ ", 1);
            setenv("TERM", "dumb", 1);
            setenv("TRESSEL_TUNER_LIBRARY", "virtual", 1); // whatever /dev/dvb holds here
            execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~ShellOnPty()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
    }
    bool Started() const { return pid_ > 0; }

    void Type(const std::string& text)
    {
        ssize_t ignored = write(master_, text.data(), text.size());
        (void)ignored;
    }

    // Reads what the shell writes for ms milliseconds (a shell whose output
    // is not read would block).
    void Drain(long ms)
    {
        long end = NowMs() + ms;
        while (NowMs() < end) {
            struct pollfd fd = {master_, POLLIN, 0};
            if (poll(&fd, 1, 20) > 0 && (fd.revents & POLLIN) != 0) {
                char buf[4096];
                ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0)
                    screen_.append(buf, static_cast<size_t>(n));
            }
        }
    }

    // Drains until file holds text or ms milliseconds have passed.
    bool WaitForFile(const std::string& file, const std::string& text, long ms)
    {
        long end = NowMs() + ms;
        while (NowMs() < end) {
            if (testsupport::FileExists(file) && ReadFile(file).find(text) != std::string::npos)
                return true;
            Drain(50);
        }
        return false;
    }

    // Drains until the screen holds text after position from (or ms
    // milliseconds have passed); returns where it was found, or npos.
    size_t WaitForScreen(const std::string& text, long ms, size_t from = 0)
    {
        long end = NowMs() + ms;
        for (;;) {
            size_t at = screen_.find(text, from);
            if (at != std::string::npos || NowMs() >= end)
                return at;
            Drain(20);
        }
    }

    // Drains until the terminal is out of canonical mode (the program holds
    // it) or ms milliseconds have passed.
    bool WaitForRawMode(long ms)
    {
        long end = NowMs() + ms;
        while (NowMs() < end) {
            if ((Mode().c_lflag & ICANON) == 0)
                return true;
            Drain(20);
        }
        return false;
    }

    // The slave's settings, as the master reads them.
    struct termios Mode() const
    {
        struct termios mode = {};
        tcgetattr(master_, &mode);
        return mode;
    }
    const std::string& Screen() const { return screen_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string screen_;
};

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/bin/bash", X_OK) != 0)
            GTEST_SKIP() << "bash is not installed";
    }

    // A stepped scan of channels that take 700 ms each.
    void WriteScan(int channels)
    {
        WriteFile(dir_.File("band.ini"), "[Devices]\nCaps0=16384\n[Timing]\nTuneMs=200\n"
                                         "[Transponder0]\nFrequency=474000\nBandwidth=8000\nStandard=6\n");
        WriteFile(dir_.File("scan.ini"), "[Options]\nDevice=0\nFastScan=0\n[Scan0]\nStart=474000\nStop=" +
                                             std::to_string(474000 + (channels - 1) * 8000) + "\nStep=8\n");
    }
    std::string Command(const std::string& tail) const
    {
        return "TRESSEL_VIRTUAL_BAND=" + dir_.File("band.ini") + " " + testsupport::TresselPath() +
               " scan.ini >out.txt 2>&1" + tail + "\n";
    }

    TempDir dir_;
};

TEST_F(TerminalTest, StoppedAndContinuedInTheBackgroundItLeavesTheShellsSettings)
{
    WriteScan(4);
    ShellOnPty shell(dir_.Path());
    ASSERT_TRUE(shell.Started());
    // Jobs that end are reported at once, so that the end can be seen.
    shell.Type("set -b\n");
    size_t prompt = shell.WaitForScreen("$ ", 5000, shell.WaitForScreen("set -b", 5000));
    ASSERT_NE(std::string::npos, prompt) << shell.Screen();
    shell.Type(Command(""));
    ASSERT_TRUE(shell.WaitForFile(dir_.File("out.txt"), "474.000 Mhz", 10000)) << shell.Screen();
    shell.Type("\x1a"); // Ctrl+Z
    ASSERT_NE(std::string::npos, shell.WaitForScreen("Stopped", 5000, prompt)) << shell.Screen();
    shell.Type("bg\n");
    ASSERT_TRUE(shell.WaitForFile(dir_.File("out.txt"), "Store transponder info", 20000)) << shell.Screen();
    ASSERT_NE(std::string::npos, shell.WaitForScreen("Done", 10000, prompt)) << shell.Screen();
    // The shell reads its next command line in its own mode (line editing:
    // no canonical input, no echo by the terminal); the program's end must
    // not have put the terminal back to what it found at its start.
    struct termios mode = shell.Mode();
    EXPECT_EQ(0u, mode.c_lflag & ICANON) << shell.Screen();
    EXPECT_EQ(0u, mode.c_lflag & ECHO) << shell.Screen();
}

TEST_F(TerminalTest, StartedInTheBackgroundAndBroughtToTheForegroundItHonoursCtrlA)
{
    WriteScan(40); // half a minute unless stopped
    ShellOnPty shell(dir_.Path());
    ASSERT_TRUE(shell.Started());
    ASSERT_NE(std::string::npos, shell.WaitForScreen("$ ", 5000)) << shell.Screen();
    shell.Type(Command(" &"));
    ASSERT_TRUE(shell.WaitForFile(dir_.File("out.txt"), "474.000 Mhz", 10000)) << shell.Screen();
    size_t before = shell.Screen().size();
    shell.Type("fg\n");
    // fg echoes the job's command line once the shell has left its line
    // editor (and put the terminal back into canonical mode); the program
    // takes the terminal at its next look for the abort keys.
    ASSERT_NE(std::string::npos, shell.WaitForScreen("scan.ini", 5000, before)) << shell.Screen();
    ASSERT_TRUE(shell.WaitForRawMode(5000)) << shell.Screen();
    shell.Type("\x01"); // Ctrl+A
    long start = NowMs();
    EXPECT_TRUE(shell.WaitForFile(dir_.File("out.txt"), "Terminated on user request", 10000))
        << ReadFile(dir_.File("out.txt"));
    EXPECT_TRUE(shell.WaitForFile(dir_.File("out.txt"), "Store transponder info", 10000));
    EXPECT_LT(NowMs() - start, 10000);
    // Back at the prompt, the shell's settings are its own again.
    shell.Type("stty -a >stty.txt\n");
    ASSERT_TRUE(shell.WaitForFile(dir_.File("stty.txt"), "icanon", 5000)) << shell.Screen();
    EXPECT_EQ(std::string::npos, ReadFile(dir_.File("stty.txt")).find("-icanon"));
}

// A fast sweep through a library that tells each channel shows its progress
// on the terminal (standard error), and Ctrl+A ends it within a channel:
// the transponder at the far end of a 20-channel sweep is never reached.
TEST_F(TerminalTest, AFastSweepShowsItsProgressAndCtrlAEndsItWithinAChannel)
{
    WriteFile(dir_.File("band.ini"), "[Timing]\nSweepMs=300\n"
                                     "[Transponder0]\nFrequency=474000\nBandwidth=8000\nStandard=6\n"
                                     "[Transponder1]\nFrequency=626000\nBandwidth=8000\nStandard=6\n");
    WriteFile(dir_.File("scan.ini"), "[Options]\nDevice=0\n[Scan0]\nStart=474000\nStop=626000\nStep=8\n");
    ShellOnPty shell(dir_.Path());
    ASSERT_TRUE(shell.Started());
    ASSERT_NE(std::string::npos, shell.WaitForScreen("$ ", 5000)) << shell.Screen();
    // Standard output to a file, standard error to the terminal.
    shell.Type("TRESSEL_VIRTUAL_BAND=" + dir_.File("band.ini") + " " + testsupport::TresselPath() +
               " scan.ini >out.txt\n");
    ASSERT_NE(std::string::npos, shell.WaitForScreen("tressel: sweeping 474.000 MHz, channel 1 of 20, 0.", 10000))
        << shell.Screen();
    shell.Type("\x01"); // Ctrl+A
    EXPECT_TRUE(shell.WaitForFile(dir_.File("out.txt"), "Store transponder info", 10000))
        << ReadFile(dir_.File("out.txt"));
    const std::string out = ReadFile(dir_.File("out.txt"));
    EXPECT_NE(std::string::npos, out.find("Terminated on user request ...\n")) << out;
    EXPECT_NE(std::string::npos, out.find("474.000 Mhz, BW 8 Mhz")) << out;
    EXPECT_EQ(std::string::npos, out.find("626.000 Mhz, BW")) << "the sweep went on to its end:\n" << out;
    EXPECT_EQ(std::string::npos, out.find("sweeping")) << "progress reached standard output";
}

} // namespace
