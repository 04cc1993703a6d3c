// The shell's line editor: prompt, coloured echo, and keys with history recall.
#include <algorithm>
#include <array>
#include <iostream>
#include <string_view>

#include "platform/terminal.h"
#include "shell/shell.h"

namespace {

// The keywords coloured at the start of an echoed line, tried in this order
// (so "else if " wins over "else ", and "writes " over "write ").
constexpr std::array<std::string_view, 11> COLOURED_PREFIXES = {
    "else if ", "writes ", "write ", "if ",  "else ", "exit ",
    "repeat ",  "add ",    "#f ",    "#ef ", "const ",
};

// Up: step back in the history (never past the oldest entry) and show it.
// Down: step forward; past the newest entry the line is emptied.
void applySpecialKey(int code, const std::vector<std::string>& history, int32_t& historyPos,
                     std::string& line) {
    const int32_t count = static_cast<int32_t>(history.size());
    if (code == terminal::KEY_UP) {
        if (historyPos < count - 1) ++historyPos;
        if (historyPos >= 0 && historyPos < count) line = history[count - 1 - historyPos];
    } else if (code == terminal::KEY_DOWN) {
        if (historyPos <= 0 || historyPos > count) {
            historyPos = -1;
            line.clear();
        } else {
            --historyPos;
            line = history[count - 1 - historyPos];
        }
    }
}

// Clears the console line over `width` columns, then draws prompt and line.
void drawLine(int32_t depth, int32_t entryNo, const std::string& line, std::size_t width) {
    std::cout << '\r' << std::string(width, ' ') << '\r';
    printPrompt(depth, entryNo);
    printColoredLine(line);
    std::cout.flush();
}

// For a line that wraps on the screen: wiping with blanks from the start of
// the cursor's row would leave the earlier rows behind and scroll the screen,
// so go up to the prompt's row and clear everything below it instead.
void drawWrapped(int32_t depth, int32_t entryNo, const std::string& line, std::size_t rowsUp) {
    if (rowsUp > 0) std::cout << "\033[" << rowsUp << "A";
    std::cout << "\r\033[J";
    printPrompt(depth, entryNo);
    printColoredLine(line);
    std::cout.flush();
}

// Reads keys from a terminal in raw mode until Enter. Redraws are redrawLine's
// whenever that wipes what is on the screen. A line recalled from the history
// can be shorter than the one shown by more than redrawLine wipes: the wipe
// then covers what is shown, so no stale text stays visible. A line wider
// than the terminal is redrawn from the prompt's row.
std::optional<std::string> readKeys(int32_t depth, int32_t entryNo,
                                    const std::vector<std::string>& history, int32_t& historyPos) {
    terminal::KeyReader keys;
    std::string line;
    std::size_t shown = 0;
    const std::size_t promptWidth = promptString(depth, entryNo).size();
    auto redraw = [&] {
        std::size_t wipe = std::max(promptWidth + line.size() + 4, promptWidth + shown);
        std::size_t width = terminal::columns();
        if (width > 0 && wipe > width) {
            // Where the cursor stands: a row that is exactly full keeps it
            // at its last column until the next character.
            drawWrapped(depth, entryNo, line, (promptWidth + shown - 1) / width);
        } else {
            drawLine(depth, entryNo, line, wipe);
        }
        shown = line.size();
    };
    for (;;) {
        int code = keys.next();
        if (code == terminal::END_OF_INPUT) return std::nullopt;
        if (code >= 32 && code <= 126) {
            line += static_cast<char>(code);
            redraw();
        } else if (code == terminal::KEY_BACKSPACE) {
            if (line.empty()) continue;
            line.pop_back();
            redraw();
        } else if (code == terminal::KEY_ENTER) {
            std::cout << "\n";
            std::cout.flush();
            return line;
        } else if (code == terminal::KEY_INTERRUPT) {
            std::cout.flush();
            signalHandler(2);
        } else if (code == 0 || code == terminal::KEY_SPECIAL) {
            int second = keys.next();
            if (second == terminal::END_OF_INPUT) return std::nullopt;
            applySpecialKey(second, history, historyPos, line);
            redraw();
        }
    }
}

// Reads one whole line from a pipe or a file and shows it as the editor would
// have once it was typed. The stream is the one `user:` input reads too, so
// both take their lines from the same place.
std::optional<std::string> readWholeLine(int32_t depth, int32_t entryNo) {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) redrawLine(depth, entryNo, line);
    std::cout << "\n";
    std::cout.flush();
    return line;
}

} // namespace

std::optional<std::string> readLineOrEnd(int32_t depth, int32_t entryNo,
                                         const std::vector<std::string>& history,
                                         int32_t& historyPos) {
    if (terminal::inputIsTerminal()) {
        // Raw only while waiting for keys: an entry's `user:` input later
        // reads in the terminal's normal mode. A terminal that refuses raw
        // mode is read line by line like a pipe.
        terminal::RawModeScope raw;
        if (raw.isActive()) {
            // Ctrl+D at an earlier `user:` question ended only that answer:
            // the terminal is still there for the next one.
            std::cin.clear();
            return readKeys(depth, entryNo, history, historyPos);
        }
    }
    return readWholeLine(depth, entryNo);
}

std::string readLine(int32_t depth, int32_t entryNo, const std::vector<std::string>& history,
                     int32_t& historyPos) {
    return readLineOrEnd(depth, entryNo, history, historyPos).value_or("");
}

void redrawLine(int32_t depth, int32_t entryNo, const std::string& line) {
    // One column more than the new line would need, so a removed last
    // character is wiped too.
    drawLine(depth, entryNo, line, promptString(depth, entryNo).size() + line.size() + 4);
}

void printPrompt(int32_t depth, int32_t entryNo) {
    if (depth <= 0) {
        std::cout << "\033[32m" << "Merok " << "\033[33m" << "[" << entryNo << "] >> " << "\033[0m";
    } else {
        std::cout << "\033[34m" << "block[" << depth << "] >> " << "\033[0m";
    }
    std::cout.flush();
}

std::string promptString(int32_t depth, int32_t entryNo) {
    if (depth < 1) return "Merok [" + std::to_string(entryNo) + "] >> ";
    return "block[" + std::to_string(depth) + "] >> ";
}

void printColoredLine(const std::string& line) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) {
        std::cout << line;
        return;
    }
    std::string_view rest = std::string_view(line).substr(start);
    std::cout << line.substr(0, start);
    for (std::string_view prefix : COLOURED_PREFIXES) {
        if (rest.starts_with(prefix)) {
            std::cout << "\033[33m" << prefix << "\033[0m" << rest.substr(prefix.size());
            return;
        }
    }
    std::cout << rest;
}
