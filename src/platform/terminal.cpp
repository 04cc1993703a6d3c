#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <istream>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/interrupt.h"

namespace terminal {

namespace {

// The mode found before going raw, kept where a signal handler can reach it.
// rawActive is raised before the mode changes and lowered after it is put
// back, so a handler that sees it lowered never needs to restore anything.
struct termios savedMode;
volatile sig_atomic_t rawActive = 0;

// How long the rest of an escape sequence may take to arrive after ESC; a
// lone Escape key is told apart from a sequence by this silence.
constexpr int ESCAPE_TAIL_MS = 100;
constexpr int MAX_SEQUENCE_BYTES = 32;

constexpr int TIMED_OUT = -2;

// A signal that would end the process while the terminal is raw (kill, a
// closed window): put the terminal back, then die of the signal as before.
void restoreAndDie(int sig) {
    restoreFromSignal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Signals left at their default action end the process without a chance to
// restore the terminal; ignored ones (nohup) stay ignored.
void guardDeadlySignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = restoreAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

// One byte from standard input; END_OF_INPUT when the input is gone,
// TIMED_OUT when timeoutMs >= 0 passed without a byte.
int readByte(int timeoutMs) {
    if (timeoutMs >= 0) {
        struct pollfd pfd {STDIN_FILENO, POLLIN, 0};
        int ready;
        do ready = poll(&pfd, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        if (ready == 0) return TIMED_OUT;
        if (ready < 0) return END_OF_INPUT;
    }
    unsigned char byte;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && errno == EINTR) continue;
        return END_OF_INPUT;
    }
}

} // namespace

bool inputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool readInputLine(std::istream& stream, std::string& line) {
    line.clear();
    if (!inputIsTerminal() || stream.rdbuf()->in_avail() > 0) return static_cast<bool>(std::getline(stream, line));
    for (;;) {
        char byte;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            if (byte == '\n') return true;
            line += byte;
        } else if (got < 0 && errno == EINTR) {
            if (platform::interruptPending()) return false;
        } else {
            return !line.empty();
        }
    }
}

unsigned columns() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool enterRawMode() {
    struct termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return false;
    guardDeadlySignals();
    savedMode = mode;
    rawActive = 1;
    mode.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    // Ctrl+S and Ctrl+Q reach the editor as keys instead of freezing output.
    mode.c_iflag &= ~(IXON | ICRNL);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // Output processing stays on: a line feed still starts a new line.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
        rawActive = 0;
        return false;
    }
    return true;
}

void leaveRawMode() {
    if (!rawActive) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    rawActive = 0;
}

void restoreFromSignal() noexcept {
    if (rawActive) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

int KeyReader::next() {
    if (pendingSecond >= 0) {
        int code = pendingSecond;
        pendingSecond = -1;
        return code;
    }
    for (;;) {
        int byte = readByte(-1);
        if (byte == END_OF_INPUT) return END_OF_INPUT;
        if (byte == 0 || byte >= 128) continue;
        if (byte == 127 || byte == 8) return KEY_BACKSPACE;
        if (byte == 13 || byte == 10) return KEY_ENTER;
        if (byte != 27) return byte;
        int second = decodeEscape();
        if (second < 0) return KEY_ESCAPE;
        pendingSecond = second;
        return KEY_SPECIAL;
    }
}

// Called after ESC: reads the rest of the sequence and gives its second code,
// or -1 for an Escape key on its own.
int KeyReader::decodeEscape() {
    int introducer = readByte(ESCAPE_TAIL_MS);
    if (introducer < 0) return -1;
    if (introducer == 'O') {
        int final = readByte(ESCAPE_TAIL_MS);
        if (final == 'A') return KEY_UP;
        if (final == 'B') return KEY_DOWN;
        return KEY_OTHER;
    }
    if (introducer != '[') return KEY_OTHER; // Alt with a key
    // Control sequence: parameter and intermediate bytes (0x20 to 0x3F), then
    // one final byte (0x40 to 0x7E). Only the bare ESC [ A and ESC [ B are the
    // arrows the editor knows; modified arrows and the rest only redraw.
    bool bare = true;
    for (int count = 0; count < MAX_SEQUENCE_BYTES; ++count) {
        int byte = readByte(ESCAPE_TAIL_MS);
        if (byte < 0) return KEY_OTHER;
        if (byte >= 0x40 && byte <= 0x7E) {
            if (bare && byte == 'A') return KEY_UP;
            if (bare && byte == 'B') return KEY_DOWN;
            return KEY_OTHER;
        }
        if (byte < 0x20 || byte > 0x3F) return KEY_OTHER;
        bare = false;
    }
    return KEY_OTHER;
}

} // namespace terminal
