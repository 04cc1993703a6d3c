// Raw key input from the terminal on standard input: the only code that
// changes the terminal's mode or reads keys from it.
#pragma once
#include <iosfwd>
#include <string>

namespace terminal {

// Key codes as a line editor reads them: one code per plain key, and for a
// special key the prefix KEY_SPECIAL followed by a second code.
constexpr int KEY_INTERRUPT = 3; // Ctrl+C, delivered as a key while raw
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESCAPE = 27; // a lone Escape key
constexpr int KEY_SPECIAL = 224;
constexpr int KEY_UP = 72;    // second code
constexpr int KEY_DOWN = 80;  // second code
constexpr int KEY_OTHER = 0;  // second code of every other sequence (arrows, Home, F-keys, ...)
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
// keys. Returns false (and changes nothing) when that is not possible.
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

// Reads bytes from standard input and decodes them into key codes:
// 127 and 8 give KEY_BACKSPACE, 13 and 10 KEY_ENTER, the Up and Down sequences
// (ESC [ A, ESC O A, ESC [ B, ESC O B) KEY_SPECIAL + KEY_UP / KEY_DOWN, any
// other escape sequence is consumed whole and gives KEY_SPECIAL + KEY_OTHER.
// Bytes of 128 and above and NUL bytes are dropped, so KEY_SPECIAL and 0 only
// ever arrive as prefixes made here. Other control bytes pass through.
class KeyReader {
public:
    // The next code, or END_OF_INPUT when the terminal is gone (a read that
    // fails or reports end of input).
    int next();

private:
    int pendingSecond = -1;
    int decodeEscape();
};

} // namespace terminal
