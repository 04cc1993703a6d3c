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

// Raised by SIGWINCH while raw; the key reader turns it into KEY_RESIZE.
volatile sig_atomic_t windowResized = 0;
struct sigaction savedResizeAction;

// How long the rest of an escape sequence (or of a UTF-8 character) may take
// to arrive; a lone Escape key is told apart from a sequence by this silence.
constexpr int ESCAPE_TAIL_MS = 100;
constexpr int MAX_SEQUENCE_BYTES = 32;

constexpr int TIMED_OUT = -2;
constexpr int RESIZED = -3;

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

void noteResize(int) { windowResized = 1; }

// No SA_RESTART: the wait for a key ends, so the line is redrawn at once.
void watchResizes() {
    struct sigaction action {};
    action.sa_handler = noteResize;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, &savedResizeAction);
}

// 0 when standard input has a byte; END_OF_INPUT when the input is gone,
// TIMED_OUT when timeoutMs >= 0 passed without a byte. Waiting for a new key
// (timeoutMs < 0), a change of window size gives RESIZED.
//
// SIGWINCH is blocked from the test of its flag until ppoll unblocks it
// atomically, so a change that came while a key was being handled, or comes
// just before the wait, is seen at once instead of when the next key arrives.
int waitForInput(int timeoutMs) {
    struct pollfd pfd {STDIN_FILENO, POLLIN, 0};
    sigset_t resize, outside;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    sigprocmask(SIG_BLOCK, &resize, &outside);
    struct timespec limit {timeoutMs / 1000, (timeoutMs % 1000) * 1'000'000L};
    int result = 0;
    for (;;) {
        if (timeoutMs < 0 && windowResized) {
            windowResized = 0;
            result = RESIZED;
            break;
        }
        int ready = ppoll(&pfd, 1, timeoutMs < 0 ? nullptr : &limit, &outside);
        if (ready > 0) break;
        if (ready == 0) {
            result = TIMED_OUT;
            break;
        }
        if (errno != EINTR) {
            result = END_OF_INPUT;
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &outside, nullptr);
    return result;
}

int readByte(int timeoutMs) {
    if (int waited = waitForInput(timeoutMs); waited != 0) return waited;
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
    windowResized = 0;
    watchResizes();
    return true;
}

void leaveRawMode() {
    if (!rawActive) return;
    // A resize while an entry runs interrupts nothing.
    sigaction(SIGWINCH, &savedResizeAction, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    rawActive = 0;
}

void restoreFromSignal() noexcept {
    if (rawActive) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

int KeyReader::next() {
    for (;;) {
        int byte = readByte(-1);
        if (byte == END_OF_INPUT) return END_OF_INPUT;
        if (byte == RESIZED) return KEY_RESIZE;
        if (byte == 0) continue;
        if (byte == 127 || byte == 8) return KEY_BACKSPACE;
        if (byte == 13 || byte == 10) return KEY_ENTER;
        if (byte == 27) return decodeEscape();
        if (byte < 128) return byte;
        int code = decodeUtf8(byte);
        if (code >= 0) return code;
    }
}

// After a lead byte: the code point, or -1 for bytes that make none (a stray
// continuation byte, an overlong form, a surrogate, a cut sequence).
int KeyReader::decodeUtf8(int lead) {
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || lead > 0xF4) return -1;
    static constexpr int LOWEST[] = {0, 0, 0x80, 0x800, 0x10000};
    int code = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        int byte = readByte(ESCAPE_TAIL_MS);
        if (byte < 0x80 || byte > 0xBF) return -1;
        code = (code << 6) | (byte & 0x3F);
    }
    if (code < LOWEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    return code;
}

namespace {

// The key a control sequence's final byte names, when it has no parameters.
int finalKey(int final) {
    switch (final) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    default: return KEY_OTHER;
    }
}

// ESC [ n ~ : the keys of the editing block.
int tildeKey(int number) {
    switch (number) {
    case 1:
    case 7: return KEY_HOME;
    case 3: return KEY_DELETE;
    case 4:
    case 8: return KEY_END;
    default: return KEY_OTHER;
    }
}

} // namespace

// Called after ESC: reads the rest of the sequence and names its key, or
// gives KEY_ESCAPE for an Escape key on its own.
int KeyReader::decodeEscape() {
    int introducer = readByte(ESCAPE_TAIL_MS);
    if (introducer < 0) return KEY_ESCAPE;
    if (introducer == 'O') {
        int final = readByte(ESCAPE_TAIL_MS);
        return final < 0 ? KEY_OTHER : finalKey(final);
    }
    if (introducer != '[') return KEY_OTHER; // Alt with a key
    // Control sequence: parameter and intermediate bytes (0x20 to 0x3F), then
    // one final byte (0x40 to 0x7E).
    int number = 0;
    bool plainNumber = true; // digits only, no ';' or other parameter bytes
    for (int count = 0; count < MAX_SEQUENCE_BYTES; ++count) {
        int byte = readByte(ESCAPE_TAIL_MS);
        if (byte < 0) return KEY_OTHER;
        if (byte >= 0x40 && byte <= 0x7E) {
            if (!plainNumber) return KEY_OTHER;
            if (byte == '~') return tildeKey(number);
            return count == 0 ? finalKey(byte) : KEY_OTHER;
        }
        if (byte < 0x20 || byte > 0x3F) return KEY_OTHER;
        if (byte >= '0' && byte <= '9' && number < 1000)
            number = number * 10 + (byte - '0');
        else
            plainNumber = false;
    }
    return KEY_OTHER;
}

} // namespace terminal
