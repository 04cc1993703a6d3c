// The shell's line editor: prompt, coloured echo, and keys with history recall.
// At a terminal the line can be edited anywhere, by characters (UTF-8, wide
// characters taking two columns), and may wrap past the terminal's width.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

#include "diag/colour.h"
#include "lexer/utf8.h"
#include "compiler/compiler.h"
#include "platform/terminal.h"
#include "shell/shell.h"

namespace {

// The keywords coloured at the start of an echoed line, tried in this order
// (so "else if " wins over "else ", and "writes " over "write ").
constexpr std::array<std::string_view, 11> COLOURED_PREFIXES = {
    "else if ", "writes ", "write ", "if ",  "else ", "exit ",
    "repeat ",  "add ",    "#f ",    "#ef ", "const ",
};

constexpr int CTRL_A = 1, CTRL_B = 2, CTRL_D = 4, CTRL_E = 5, CTRL_F = 6, CTRL_K = 11, CTRL_L = 12,
              CTRL_N = 14, CTRL_P = 16, CTRL_U = 21, CTRL_W = 23;

// ---- UTF-8 text: characters and the columns they take ------------------------

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte where the character after (before) the one at `at` starts. Bytes
// that make no character (a history file may hold any) count one each.
std::size_t nextChar(std::string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    std::size_t end = at + 1;
    while (end < text.size() && end - at < 4 && isContinuation(text[end])) ++end;
    return end;
}

std::size_t previousChar(std::string_view text, std::size_t at) {
    if (at == 0) return 0;
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && isContinuation(text[start])) --start;
    return start;
}

char32_t codePointAt(std::string_view text, std::size_t at, std::size_t end) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t length = end - at;
    if (length == 1) return byte(at);
    char32_t code = byte(at) & (0x7F >> length);
    for (std::size_t i = at + 1; i < end; ++i) code = (code << 6) | (byte(i) & 0x3F);
    return code;
}

struct Range {
    char32_t first, last;
};

// Marks drawn over the character before them.
constexpr Range ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

// East Asian wide and full-width characters, and the emoji blocks.
constexpr Range WIDE[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},  {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F},  {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

bool inRanges(char32_t code, const Range* begin, const Range* end) {
    return std::any_of(begin, end, [code](const Range& r) { return code >= r.first && code <= r.last; });
}

std::size_t charColumns(char32_t code) {
    if (inRanges(code, std::begin(ZERO_WIDTH), std::end(ZERO_WIDTH))) return 0;
    if (inRanges(code, std::begin(WIDE), std::end(WIDE))) return 2;
    return 1;
}

std::size_t columnsOf(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = nextChar(text, at);
        columns += charColumns(codePointAt(text, at, end));
        at = end;
    }
    return columns;
}

// A character that may be typed into the line: no control character (C0,
// DEL, C1) and none of the named keys.
bool isTypable(int code) {
    return code >= 32 && code != 127 && !(code >= 0x80 && code < 0xA0) && code < terminal::KEY_UP;
}

bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// ---- Drawing ---------------------------------------------------------------

// Clears the console line over `width` columns, then draws prompt and line.
void drawLine(int32_t depth, int32_t entryNo, const std::string& line, std::size_t width) {
    std::cout << '\r' << std::string(width, ' ') << '\r';
    printPrompt(depth, entryNo);
    printColoredLine(line);
    std::cout.flush();
}

void cursorUp(std::size_t rows) {
    if (rows > 0) std::cout << "\033[" << rows << "A";
}

// The line being edited and what the screen shows of it.
class Editor {
public:
    Editor(int32_t depth, int32_t entryNo, const std::vector<std::string>& history, int32_t& historyPos,
           const Completer& complete)
        : depth(depth), entryNo(entryNo), history(history), historyPos(historyPos), complete(complete),
          promptWidth(promptString(depth, entryNo).size()) {}

    std::optional<std::string> run();

private:
    void redraw();
    void redrawWrapped(std::size_t width);
    void placeCursor(std::size_t width, std::size_t endColumn);
    void insert(std::string_view text);
    void recallHistory(int code);
    void eraseBefore(std::size_t from) {
        line.erase(from, cursor - from);
        cursor = from;
    }
    void deleteWordBefore();
    void resized();
    void clearScreen();
    void completeWord();
    void listCandidates(const std::vector<std::string>& candidates);
    // Applies a key; false when the key changes nothing and draws nothing.
    bool apply(int code);

    int32_t depth;
    int32_t entryNo;
    const std::vector<std::string>& history;
    int32_t& historyPos;
    const Completer& complete;
    const std::size_t promptWidth;

    std::string line;
    std::size_t cursor = 0;      // byte offset, always at a character's start
    std::size_t shownColumns = 0; // prompt and line as last drawn
    std::size_t cursorRow = 0;    // rows below the prompt's row the cursor stands on
};

std::optional<std::string> Editor::run() {
    terminal::KeyReader keys;
    for (;;) {
        int code = keys.next();
        if (code == terminal::END_OF_INPUT) return std::nullopt;
        if (code == terminal::KEY_ENTER) {
            std::cout << "\n";
            std::cout.flush();
            return line;
        }
        if (code == terminal::KEY_INTERRUPT) {
            std::cout.flush();
            signalHandler(2);
        }
        // Ctrl+D on an empty line is the end of the input, as at a pipe's end.
        if (code == CTRL_D && line.empty()) return std::nullopt;
        if (code == terminal::KEY_TAB) {
            completeWord();
        } else if (apply(code)) {
            redraw();
        }
    }
}

bool Editor::apply(int code) {
    switch (code) {
    case terminal::KEY_BACKSPACE:
        if (cursor == 0) return false;
        eraseBefore(previousChar(line, cursor));
        return true;
    case terminal::KEY_DELETE:
    case CTRL_D:
        line.erase(cursor, nextChar(line, cursor) - cursor);
        return true;
    case terminal::KEY_LEFT:
    case CTRL_B: cursor = previousChar(line, cursor); return true;
    case terminal::KEY_RIGHT:
    case CTRL_F: cursor = nextChar(line, cursor); return true;
    case terminal::KEY_HOME:
    case CTRL_A: cursor = 0; return true;
    case terminal::KEY_END:
    case CTRL_E: cursor = line.size(); return true;
    case CTRL_K: line.erase(cursor); return true;
    case CTRL_U: eraseBefore(0); return true;
    case CTRL_W: deleteWordBefore(); return true;
    case CTRL_L: clearScreen(); return true;
    case terminal::KEY_UP:
    case terminal::KEY_DOWN:
    case CTRL_P:
    case CTRL_N: recallHistory(code); return true;
    case terminal::KEY_RESIZE: resized(); return true;
    case terminal::KEY_OTHER: return true;
    default:
        if (!isTypable(code)) return false;
        std::string text;
        appendUtf8(text, static_cast<uint32_t>(code));
        insert(text);
        return true;
    }
}

void Editor::insert(std::string_view text) {
    line.insert(cursor, text);
    cursor += text.size();
}

// Up: step back in the history (never past the oldest entry) and show it.
// Down: step forward; past the newest entry the line is emptied. A recalled
// line replaces what was typed, with the cursor at its end.
void Editor::recallHistory(int code) {
    const int32_t count = static_cast<int32_t>(history.size());
    if (code == terminal::KEY_UP || code == CTRL_P) {
        if (historyPos < count - 1) ++historyPos;
        if (historyPos >= 0 && historyPos < count) line = history[count - 1 - historyPos];
    } else if (historyPos <= 0 || historyPos > count) {
        historyPos = -1;
        line.clear();
    } else {
        --historyPos;
        line = history[count - 1 - historyPos];
    }
    cursor = line.size();
}

// Ctrl+W: the blanks before the cursor, then the word before them.
void Editor::deleteWordBefore() {
    std::size_t from = cursor;
    while (from > 0 && line[from - 1] == ' ') --from;
    while (from > 0 && line[from - 1] != ' ') --from;
    eraseBefore(from);
}

// The rows the line takes change with the width: the cursor's row is taken
// anew from its column, as a terminal that reflows its text places it.
void Editor::resized() {
    std::size_t width = terminal::columns();
    if (width == 0) return;
    std::size_t at = promptWidth + columnsOf(std::string_view(line).substr(0, cursor));
    cursorRow = cursor == line.size() ? (at > 0 ? (at - 1) / width : 0) : at / width;
}

// Ctrl+L: the screen is cleared and the line drawn again at its top.
void Editor::clearScreen() {
    std::cout << "\033[H\033[2J";
    shownColumns = 0;
    cursorRow = 0;
}

// Tab: the word before the cursor is completed as far as all the candidates
// agree; when that adds nothing, the candidates are listed.
void Editor::completeWord() {
    std::size_t start = cursor;
    while (start > 0 && isWordByte(line[start - 1])) --start;
    if (start == cursor || !complete) return;
    std::string prefix = line.substr(start, cursor - start);
    std::vector<std::string> candidates = complete(prefix);
    if (candidates.empty()) return;
    std::string common = candidates.front();
    for (const std::string& word : candidates) {
        std::size_t same = 0;
        while (same < common.size() && same < word.size() && common[same] == word[same]) ++same;
        common.resize(same);
    }
    if (common.size() > prefix.size()) {
        insert(std::string_view(common).substr(prefix.size()));
        redraw();
    } else if (candidates.size() > 1) {
        listCandidates(candidates);
    }
}

// Below the line, then the prompt and line again under the list.
void Editor::listCandidates(const std::vector<std::string>& candidates) {
    std::size_t width = terminal::columns();
    std::size_t endColumns = promptWidth + columnsOf(line);
    std::size_t endRow = width > 0 && endColumns > 0 ? (endColumns - 1) / width : 0;
    if (endRow > cursorRow) std::cout << "\033[" << endRow - cursorRow << "B";
    std::cout << "\n";
    for (std::size_t i = 0; i < candidates.size(); ++i) std::cout << (i ? "  " : "") << candidates[i];
    std::cout << "\n";
    shownColumns = 0;
    cursorRow = 0;
    redraw();
}

// While the line fits on the cursor's row a redraw wipes the row and draws
// it again. Wiping covers what was shown before too, so a shorter
// recalled line leaves nothing stale. A line wider than the terminal is
// redrawn from the prompt's row instead.
void Editor::redraw() {
    std::size_t lineColumns = columnsOf(line);
    std::size_t width = terminal::columns();
    std::size_t wipe = std::max(promptWidth + lineColumns + 4, shownColumns);
    if (width > 0 && (wipe > width || cursorRow > 0)) {
        redrawWrapped(width);
    } else {
        drawLine(depth, entryNo, line, wipe);
        std::size_t after = columnsOf(std::string_view(line).substr(cursor));
        if (after > 0) std::cout << "\033[" << after << "D";
        cursorRow = 0;
    }
    shownColumns = promptWidth + lineColumns;
    std::cout.flush();
}

// Up to the prompt's row, clear everything below, draw, then put the cursor
// where it belongs.
void Editor::redrawWrapped(std::size_t width) {
    cursorUp(cursorRow);
    std::cout << "\r\033[J";
    printPrompt(depth, entryNo);
    printColoredLine(line);
    placeCursor(width, promptWidth + columnsOf(line));
}

// After drawing to the end: a row that is exactly full keeps the cursor at
// its last column until the next character, so the end of such a row is
// still on it.
void Editor::placeCursor(std::size_t width, std::size_t endColumn) {
    std::size_t endRow = endColumn > 0 ? (endColumn - 1) / width : 0;
    if (cursor == line.size()) {
        cursorRow = endRow;
        return;
    }
    std::size_t at = promptWidth + columnsOf(std::string_view(line).substr(0, cursor));
    cursorRow = at / width;
    cursorUp(endRow - cursorRow);
    std::cout << '\r';
    if (at % width > 0) std::cout << "\033[" << at % width << "C";
}

enum class LineRead { Line, End, TooLarge };

// std::getline with a bound: a line longer than `limit` bytes is not read on.
LineRead readBoundedLine(std::istream& in, std::string& line, std::size_t limit) {
    line.clear();
    std::istream::sentry ready(in, true);
    if (!ready) return LineRead::End;
    std::streambuf* buffer = in.rdbuf();
    for (bool any = false;; any = true) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            return any ? LineRead::Line : LineRead::End;
        }
        if (c == '\n') return LineRead::Line;
        if (line.size() >= limit) return LineRead::TooLarge;
        line.push_back(static_cast<char>(c));
    }
}

// Reads one whole line from a pipe or a file and shows it as the editor would
// have once it was typed. The stream is the one `user:` input reads too, so
// both take their lines from the same place.
std::optional<std::string> readWholeLine(int32_t depth, int32_t entryNo) {
    std::string line;
    switch (readBoundedLine(std::cin, line, MAX_SOURCE_BYTES)) {
    case LineRead::End: return std::nullopt;
    case LineRead::TooLarge:
        // No entry could hold it, and taking it as the end of the input
        // would pass the cut-off session for one that ended well.
        std::cout.flush();
        std::cerr << colour::red() << "Error: Input line too large (limit " << MAX_SOURCE_BYTES << " bytes)"
                  << colour::reset() << "\n";
        std::cerr.flush();
        std::exit(1);
    case LineRead::Line: break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) redrawLine(depth, entryNo, line);
    std::cout << "\n";
    std::cout.flush();
    return line;
}

} // namespace

std::optional<std::string> readLineOrEnd(int32_t depth, int32_t entryNo,
                                         const std::vector<std::string>& history,
                                         int32_t& historyPos, const Completer& complete) {
    if (terminal::inputIsTerminal()) {
        // Raw only while waiting for keys: an entry's `user:` input later
        // reads in the terminal's normal mode. A terminal that refuses raw
        // mode is read line by line like a pipe.
        terminal::RawModeScope raw;
        if (raw.isActive()) {
            // Ctrl+D at an earlier `user:` question ended only that answer:
            // the terminal is still there for the next one.
            std::cin.clear();
            return Editor(depth, entryNo, history, historyPos, complete).run();
        }
    }
    return readWholeLine(depth, entryNo);
}

void redrawLine(int32_t depth, int32_t entryNo, const std::string& line) {
    // One column more than the new line would need, so a removed last
    // character is wiped too.
    drawLine(depth, entryNo, line, promptString(depth, entryNo).size() + line.size() + 4);
}

void printPrompt(int32_t depth, int32_t entryNo) {
    if (depth <= 0) {
        std::cout << colour::green() << "Merok " << colour::yellow() << "[" << entryNo << "] >> " << colour::reset();
    } else {
        std::cout << colour::blue() << "block[" << depth << "] >> " << colour::reset();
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
            std::cout << colour::yellow() << prefix << colour::reset() << rest.substr(prefix.size());
            return;
        }
    }
    std::cout << rest;
}
