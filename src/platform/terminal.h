// Raw key input from the terminal on standard input: the only code that
// changes the terminal's mode or reads keys from it.
#pragma once
#include <iosfwd>
#include <string>

namespace terminal {

// Key codes as the line editor reads them: a character is its Unicode code
// point (control characters included, Ctrl+A is 1), a key that types no
// character is one of the codes past the last code point.
constexpr int KEY_INTERRUPT = 3; // Ctrl+C, delivered as a key while raw
constexpr int KEY_BACKSPACE = 8; // 127 on most terminals, 8 on some
constexpr int KEY_TAB = 9;
constexpr int KEY_ENTER = 13;    // 13 or 10
constexpr int KEY_ESCAPE = 27;   // a lone Escape key
constexpr int KEY_UP = 0x110000;
constexpr int KEY_DOWN = KEY_UP + 1;
constexpr int KEY_LEFT = KEY_UP + 2;
constexpr int KEY_RIGHT = KEY_UP + 3;
constexpr int KEY_HOME = KEY_UP + 4;
constexpr int KEY_END = KEY_UP + 5;
constexpr int KEY_DELETE = KEY_UP + 6;
constexpr int KEY_OTHER = KEY_UP + 7;  // every other sequence (F-keys, modified arrows, Alt+key, ...)
constexpr int KEY_RESIZE = KEY_UP + 8; // the window changed size while a key was awaited
constexpr int END_OF_INPUT = -1;

// True when standard input is a terminal.
bool inputIsTerminal();

// One line of standard input in the terminal's normal mode, without its line
// feed, read through `stream` (std::cin) when that holds buffered text or
// standard input is no terminal. Unlike std::getline on a terminal, a read
// cut short by Ctrl+C gives up when that raised platform::interruptRequested.
// False at the end of the input and on such an interrupt.
bool readInputLine(std::istream& stream, std::string& line);

// The width of the terminal standard output shows, or 0 when unknown (not a
// terminal).
unsigned columns();

// Switches standard input to raw mode: no echo, no line buffering, no signal
// keys; a change of window size is reported as KEY_RESIZE. Returns false (and
// changes nothing) when that is not possible.
bool enterRawMode();
// Puts back the mode enterRawMode found. Does nothing when not raw.
void leaveRawMode();
// The same for a signal handler: only async-signal-safe calls.
void restoreFromSignal() noexcept;

// Keeps standard input raw for its lifetime; restores the mode on every way
// out of the scope.
class RawModeScope {
public:
    RawModeScope() : active(enterRawMode()) {}
    ~RawModeScope() {
        if (active) leaveRawMode();
    }
    RawModeScope(const RawModeScope&) = delete;
    RawModeScope& operator=(const RawModeScope&) = delete;
    bool isActive() const { return active; }

private:
    bool active;
};

// Reads bytes from standard input and decodes them into key codes: UTF-8
// into code points (malformed bytes are dropped, as are NUL bytes), 127 and 8
// into KEY_BACKSPACE, 13 and 10 into KEY_ENTER, escape sequences into the
// named keys (a sequence with modifiers, ESC [ 1 ; 5 A, is KEY_OTHER).
class KeyReader {
public:
    // The next code, or END_OF_INPUT when the terminal is gone (a read that
    // fails or reports end of input).
    int next();

private:
    int decodeEscape();
    int decodeUtf8(int lead);
};

} // namespace terminal
