#include "driver/Startup.h"

#include <cstdio>
#include <cstring>

#include "common/Console.h"
#include "common/Limits.h"
#include "common/Text.h"
#include "driver/CommandLine.h"
#include "driver/ConfigCheck.h"
#include "driver/RunPasses.h"
#include "driver/ScanSettings.h"
#include "driver/WatchSettings.h"
#include "output/OutputFile.h"
#include "platform/Platform.h"
#include "tuner/TunerApi.h"
#include "tuner/TunerBinding.h"

#ifndef TRESSEL_VERSION_TEXT
#define TRESSEL_VERSION_TEXT "0.0.0.0-dev"
#endif

namespace tressel {
namespace {

// Process-wide, because the library hands OnDeviceFound no context of ours.
int32_t gDevice = -1;
uint32_t gDeviceCount = 0;

// Room for a device name on the console; a longer one is cut.
constexpr size_t kShownNameCapacity = 1024;

// The library's name of a device (a driver's, a band file's) is shown with
// its control characters replaced: an escape sequence in it must not clear
// or retitle the user's terminal.
void TRESSEL_CDECL OnDeviceFound(int32_t number, const char* name)
{
    if (gDevice < 0) {
        char shown[kShownNameCapacity];
        CopyText(shown, sizeof shown, name);
        ReplaceControls(shown);
        ConsolePrintf("Device %i: %s\n", number, shown);
    }
    ++gDeviceCount;
}

void RefuseLongPath(const char* what, const char* text)
{
    WarnLine("the %s would be longer than %u characters: %.60s...", what,
             static_cast<unsigned>(kPathCapacity - 1), text);
}

// The executable's directory including its final separator. Returns 0, -2
// when it does not fit, or -1 when the program's own path cannot be found:
// then there is no safe place to load the tuner library from (the current
// directory may hold anyone's).
int ExecutableDirectory(char* dir, size_t cap)
{
    char exe[kPathCapacity];
    int n = PlatformExecutablePath(exe, sizeof exe);
    if (n == -2)
        return -2;
    char* cut = n > 0 ? strrchr(exe, kDirSeparator) : nullptr;
    if (cut == nullptr)
        return -1;
    cut[1] = '\0';
    return CopyText(dir, cap, exe) == strlen(exe) ? 0 : -2;
}

// Reads the device number typed at the prompt. A number that does not fit 32
// bits is refused: false, with the typed digits in typed. Nothing readable
// leaves *device as it was.
bool ReadTypedDevice(int32_t* device, char* typed, size_t cap)
{
    char token[32];
    CopyText(typed, cap, "");
    if (scanf("%31s", token) != 1)
        return true;
    const char* p = token;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    uint64_t value = 0;
    bool tooLarge = false;
    const char* digits = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10u + static_cast<uint64_t>(*p - '0');
        tooLarge = tooLarge || value > 0xffffffffu;
        if (tooLarge)
            value = 0x100000000u; // stays above the limit without overflowing
    }
    if (p == digits)
        return true;
    if (tooLarge) {
        FormatText(typed, cap, "%.*s", static_cast<int>(p - token), token);
        return false;
    }
    // As an unsigned read does: "-1" is 4294967295.
    uint32_t bits = static_cast<uint32_t>(negative ? 0u - value : value);
    memcpy(device, &bits, sizeof bits);
    return true;
}

// Reads a directory setting and completes it with one separator. Returns 0,
// or -1 when the result would not fit its field.
int ReadDirectory(const char* key, char* out, const char* configPath)
{
    // One character more than fits, to see a value that is too long, and
    // room for the separator appended to it.
    char value[kPathCapacity + 2];
    uint32_t n = PlatformIniReadText("Options", key, "", value, kPathCapacity + 1, configPath);
    if (n > 0 && value[n - 1] != kDirSeparator) {
        value[n] = kDirSeparator;
        value[++n] = '\0';
    }
    if (n >= kPathCapacity) {
        RefuseLongPath(key, value);
        return -1;
    }
    CopyText(out, kPathCapacity, value);
    return 0;
}

// The exit code of a run whose passes ran: a failed scan says more than a
// file that could not be written.
int ExitCodeOf(const RunOutcome& outcome)
{
    if (outcome.End == RunEnd::EngineFailed)
        return kExitScanFailed;
    if (outcome.FailedFiles > 0)
        return kExitFilesFailed;
    return kExitOk;
}

// Everything after the device has started: the options, the capability
// checks and the passes. Returns the exit code; the caller stops the device.
int RunStartedDevice(ScanSettings* settings, const char* configPath)
{
    settings->LocPos = PlatformIniReadInt("LocInfo", "LocPos", 4000, configPath);
    PlatformIniReadText("LocInfo", "LocName", "Europe", settings->LocName, sizeof settings->LocName,
                        configPath);
    settings->FastScan = PlatformIniReadInt("Options", "FastScan", 1, configPath);
    settings->IniFormat = PlatformIniReadInt("Options", "IniFormat", 0, configPath);
    settings->InfoFormat = PlatformIniReadInt("Options", "InfoFormat", 1, configPath);

    if ((gTuner.GetCaps() & kCapTressel) == 0) {
        ConsolePuts("Tressel not supported !");
        return kExitMissingCapability;
    }
    if (settings->FastScan != 0 && (gTuner.GetCaps() & kCapFastScan) == 0) {
        ConsolePuts("FastScan not supported !");
        return kExitMissingCapability;
    }

    if (ReadDirectory("ReportDir", settings->ReportDir, configPath) < 0 ||
        ReadDirectory("TPDir", settings->TPDir, configPath) < 0)
        return kExitStartupError;
    settings->Loop = PlatformIniReadInt("Options", "Loop", 0, configPath);
    if (ReadWatchSettings(settings, configPath) < 0)
        return kExitStartupError;

    PlatformAbortWatchBegin();
    RunOutcome outcome = RunPasses(settings, configPath);
    PlatformAbortWatchEnd();
    return ExitCodeOf(outcome);
}

// From the banner to the end of the run, once the program's directory and
// the configuration path are known. Returns the exit code.
int RunWithLibrary(const char* exeDir, const char* configPath)
{
    ScanSettings settings = {};
    gDevice = PlatformIniReadInt("Options", "Device", -1, configPath);
    gDeviceCount = 0;

    if (LoadTunerLibrary(exeDir) < 0)
        return kExitStartupError;

    int32_t found = gTuner.CheckForDVBEx(OnDeviceFound);
    if (found == 0 || gDeviceCount == 0) {
        ConsolePrintf("No devices !\n");
        UnloadTunerLibrary();
        return kExitNoDevices;
    }

    if (gDevice < 0) {
        ConsolePrintf("Device number: ");
        char typed[32];
        if (!ReadTypedDevice(&gDevice, typed, sizeof typed)) {
            ConsolePrintf("Can't start device %s !\n", typed);
            UnloadTunerLibrary();
            return kExitCannotStart;
        }
    }

    if (gTuner.StartDVBEx(gDevice) == 0) {
        ConsolePrintf("Can't start device %u !\n", static_cast<unsigned>(gDevice));
        UnloadTunerLibrary();
        return kExitCannotStart;
    }
    settings.Device = gDevice;

    // The one way out of a started device: stopped, then let go.
    int code = RunStartedDevice(&settings, configPath);
    gTuner.StopDVB();
    UnloadTunerLibrary();
    return code;
}

} // namespace

int TresselMain(int argc, char** argv)
{
    CommandLine line = ParseCommandLine(argc, argv);
    switch (line.Kind) {
    case CommandKind::Help:
        PrintUsage();
        return kExitOk;
    case CommandKind::Version:
        ConsolePrintf("Tressel ver.%s\n", TRESSEL_VERSION_TEXT);
        return kExitOk;
    case CommandKind::BadOption:
        PrintUsageError(line.Option);
        return kExitStartupError;
    case CommandKind::Scan:
        break;
    }
    const char* argument = line.Config;

    ConsolePrintf("Tressel ver.%s\n", TRESSEL_VERSION_TEXT);

    char exeDir[kPathCapacity];
    int located = ExecutableDirectory(exeDir, sizeof exeDir);
    if (located == -1) {
        WarnLine("the program's own path cannot be found; it loads nothing from elsewhere");
        return kExitStartupError;
    }
    if (located < 0) {
        WarnLine("the program's directory is longer than %u characters",
                 static_cast<unsigned>(kPathCapacity - 1));
        return kExitStartupError;
    }

    char configPath[kPathCapacity];
    int made;
    if (argument == nullptr)
        made = PlatformDefaultConfigPath(exeDir, "Tressel.ini", configPath, sizeof configPath);
    else if (PlatformIsAbsolutePath(argument))
        made = FormatText(configPath, sizeof configPath, "%s", argument);
    else
        made = FormatText(configPath, sizeof configPath, ".%c%s", kDirSeparator, argument);
    if (made < 0) {
        RefuseLongPath("configuration path", argument != nullptr ? argument : configPath);
        return kExitStartupError;
    }

    ConsolePrintf("Config name: %s\n", configPath);
    if (line.Ignored != nullptr)
        WarnLine("only one configuration file is read: %s and any argument after it are ignored", line.Ignored);
    if (PlatformFileExists(configPath) && !PlatformIsSmallRegularFile(configPath, kMaxInputFileBytes)) {
        WarnLine("the configuration file %s is not a regular file of at most %u bytes", configPath,
                 static_cast<unsigned>(kMaxInputFileBytes));
        return kExitStartupError;
    }
    CheckConfiguration(configPath, argument != nullptr);
    // However an output file's name reaches it, the configuration is never replaced.
    ProtectFromOutput(configPath);

    return RunWithLibrary(exeDir, configPath);
}

} // namespace tressel
