// The Windows abort watch: Left Ctrl + A typed into the program's own
// console, Ctrl+C and Ctrl+Break caught by a console control handler, each
// latched until the abort test reads it; a second Ctrl+C ends the program.
#if defined(_WIN32)

#include "platform/Platform.h"

#include "platform/WindowsApi.h"

namespace tressel {

namespace {

// The abort keys as the console reports them: the A key pressed while the
// left Ctrl key is down.
constexpr WORD kKeyA = 0x41;

// The console's Ctrl+C and Ctrl+Break, counted by the control handler, which
// the system runs on a thread of its own.
volatile LONG gBreakRequested = 0;
volatile LONG gBreakCount = 0;
// The console's input buffer while the watch runs (CONIN$, so that a
// redirected standard input still leaves the keys to the console), and the
// input mode it had before.
HANDLE gConsoleInput = INVALID_HANDLE_VALUE;
DWORD gSavedInputMode = 0;
bool gWatching = false;

// What the program returns when a second Ctrl+C ends it at once: the status
// Windows gives a console program ended by Ctrl+C.
constexpr UINT kExitOnSecondBreak = 0xC000013Au;

BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE; // closing the window, log-off, shut-down: the system's way
    if (InterlockedIncrement(&gBreakCount) >= 2)
        ExitProcess(kExitOnSecondBreak);
    InterlockedExchange(&gBreakRequested, 1);
    return TRUE;
}

// Reads every input event waiting in the console's buffer (never blocking)
// and tells whether one of them was the A key going down with Left Ctrl held.
// Keys typed into other programs never reach this buffer; a key held down
// repeats its key-down event, so holding the keys is seen at every test.
bool ConsoleAbortKeysTyped()
{
    if (gConsoleInput == INVALID_HANDLE_VALUE)
        return false;
    bool typed = false;
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(gConsoleInput, &waiting) || waiting == 0)
            break;
        INPUT_RECORD events[32];
        DWORD count = 0;
        if (!ReadConsoleInputW(gConsoleInput, events, 32, &count) || count == 0)
            break;
        for (DWORD i = 0; i < count; ++i) {
            if (events[i].EventType != KEY_EVENT)
                continue;
            const KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
            if (key.bKeyDown && key.wVirtualKeyCode == kKeyA && (key.dwControlKeyState & LEFT_CTRL_PRESSED) != 0)
                typed = true;
        }
    }
    return typed;
}

} // namespace

// The user stops a scan with Left Ctrl + A in the program's console, or with
// Ctrl+C or Ctrl+Break; the request is kept until this test reads it.
bool PlatformAbortKeysDown()
{
    bool requested = ConsoleAbortKeysTyped();
    if (InterlockedExchange(&gBreakRequested, 0) != 0) {
        // Read: a Ctrl+C from now on is a new first one, as on POSIX, so
        // that one pressed while the pass's files are written cannot lose them.
        InterlockedExchange(&gBreakCount, 0);
        requested = true;
    }
    return requested;
}

// Catches Ctrl+C and Ctrl+Break, and opens the console's input buffer for the
// abort keys. Processed input stays on, so that Ctrl+C reaches the handler
// rather than the buffer.
void PlatformAbortWatchBegin()
{
    if (gWatching)
        return;
    gWatching = true;
    gBreakRequested = 0;
    gBreakCount = 0;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    gConsoleInput = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (gConsoleInput != INVALID_HANDLE_VALUE && !GetConsoleMode(gConsoleInput, &gSavedInputMode)) {
        CloseHandle(gConsoleInput);
        gConsoleInput = INVALID_HANDLE_VALUE;
    }
    if (gConsoleInput != INVALID_HANDLE_VALUE)
        SetConsoleMode(gConsoleInput, gSavedInputMode | ENABLE_PROCESSED_INPUT);
}

void PlatformAbortWatchEnd()
{
    if (!gWatching)
        return;
    gWatching = false;
    if (gConsoleInput != INVALID_HANDLE_VALUE) {
        SetConsoleMode(gConsoleInput, gSavedInputMode);
        CloseHandle(gConsoleInput);
        gConsoleInput = INVALID_HANDLE_VALUE;
    }
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

} // namespace tressel

#endif // _WIN32
