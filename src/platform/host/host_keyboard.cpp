// The keyboard polled without waiting: a key script from DOSKEYS for tests,
// otherwise the terminal in non-canonical mode (put back on every way out).
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <deque>

#include "host_internal.h"

namespace host {

static uint32_t gPolls;
static size_t gNextScripted;
static std::deque<uint8_t> gBuffer;  // keys pressed and not yet taken
static int gStdinTerminal = -1;      // isatty(0), asked once
// The terminal is read at most every kReadEveryMs: a program that polls
// for Escape once per file it looks at would otherwise make a read per
// file, and a key is still taken a few milliseconds after it was pressed.
constexpr int64_t kReadEveryMs = 10;
static int64_t gReadAt = INT64_MIN / 2;

static bool gRaw;
static struct termios gSaved;
static bool gSignalsCaught;

void RestoreTerminal() {
    if (gRaw) {
        tcsetattr(0, TCSANOW, &gSaved);
        gRaw = false;
    }
}

static void EnterRaw();

static void OnSignal(int sig) {
    if (gRaw) tcsetattr(0, TCSANOW, &gSaved);  // async-signal-safe
    if (sig == SIGTSTP) {
        signal(SIGTSTP, SIG_DFL);
        raise(SIGTSTP);
        return;
    }
    if (sig == SIGCONT) {
        signal(SIGTSTP, OnSignal);
        if (gRaw) EnterRaw();
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// The end-of-process signals and job control caught so that the terminal
// mode is put right before the process ends or stops.
static void CatchSignals() {
    if (gSignalsCaught) return;
    gSignalsCaught = true;
    atexit(RestoreTerminal);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT})
        if (signal(sig, OnSignal) == SIG_IGN) signal(sig, SIG_IGN);  // ignored stays ignored
}

static void EnterRaw() {
    struct termios t;
    if (!gRaw && tcgetattr(0, &gSaved) != 0) return;
    t = gSaved;
    // Keys without Enter and without echo; output processing and the signal
    // keys stay as they were, so Ctrl-C still ends the program.
    t.c_lflag &= ~tcflag_t(ICANON | ECHO);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &t) != 0) return;
    gRaw = true;
    CatchSignals();
}

void ResetKeyboard() {
    RestoreTerminal();
    gPolls = 0;
    gStdinTerminal = -1;
    gReadAt = INT64_MIN / 2;
    gNextScripted = 0;
    gBuffer.clear();
}

static int16_t TerminalKey() {
    if (gStdinTerminal < 0) gStdinTerminal = isatty(0);
    if (!gStdinTerminal) return -1;
    if (!gRaw) EnterRaw();
    int64_t now = MonotonicMs();
    if (now - gReadAt < kReadEveryMs) return -1;
    gReadAt = now;
    unsigned char c;
    if (read(0, &c, 1) != 1) return -1;
    if (c != 27) return c;
    // Escape alone is the Escape key; with more bytes behind it, it starts
    // the sequence of a cursor or function key: BIOS gives those as 0.
    unsigned char rest[16];
    return read(0, rest, sizeof rest) > 0 ? 0 : 27;
}

}  // namespace host

using namespace host;

int16_t KeyPoll() {
    Ready();
    ShowOutput();
    ++gPolls;
    if (!gSettings.keysScripted) return TerminalKey();
    while (gNextScripted < gSettings.keys.size() && gSettings.keys[gNextScripted].first <= gPolls)
        gBuffer.push_back(gSettings.keys[gNextScripted++].second);
    if (gBuffer.empty()) return -1;
    uint8_t k = gBuffer.front();
    gBuffer.pop_front();
    return k;
}
