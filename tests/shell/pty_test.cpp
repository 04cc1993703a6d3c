// The shell at a terminal: a pseudo-terminal stands in for the person typing.
// Every byte the shell writes is matched, in order, against what its rules
// say it draws, so a stray or missing redraw fails the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto WAIT = 5s;

// The expected text of a failure, with escapes and control bytes made visible.
std::string visible(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == 27) out += "\\e";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else out += static_cast<char>(c);
    }
    return out;
}

const std::string BANNER = "\e[36mMerok VM Ready (Type 'exit' to quit)\e[0m\r\n";
const std::string ENTER = "\r\n";
const std::string EXITING = "\r\n\e[31mExiting Merok...\e[0m\r\n";

std::string promptText(int depth, int entry) {
    if (depth < 1) return "Merok [" + std::to_string(entry) + "] >> ";
    return "block[" + std::to_string(depth) + "] >> ";
}

std::string prompt(int depth, int entry) {
    if (depth < 1) return "\e[32mMerok \e[33m[" + std::to_string(entry) + "] >> \e[0m";
    return "\e[34mblock[" + std::to_string(depth) + "] >> \e[0m";
}

// The line as the editor draws it: its leading keyword (with its blank) in yellow.
std::string coloured(const std::string& line) {
    static const char* const prefixes[] = {"else if ", "writes ", "write ", "if ",  "else ", "exit ",
                                           "repeat ",  "add ",    "#f ",    "#ef ", "const "};
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return line;
    for (std::string prefix : prefixes) {
        if (line.compare(start, prefix.size(), prefix) == 0)
            return line.substr(0, start) + "\e[33m" + prefix + "\e[0m" + line.substr(start + prefix.size());
    }
    return line;
}

// One redraw: wipe prompt, line and four columns more, then draw both again.
std::string redraw(int depth, int entry, const std::string& line, const std::string& drawn = "") {
    std::size_t width = promptText(depth, entry).size() + line.size() + 4;
    return "\r" + std::string(width, ' ') + "\r" + prompt(depth, entry) + (drawn.empty() ? coloured(line) : drawn);
}

// A redraw after a line of `shownBefore` characters was on the screen: when
// that reaches past the usual wipe, the wipe covers it instead.
std::string redrawOver(int depth, int entry, const std::string& line, std::size_t shownBefore) {
    std::size_t prompted = promptText(depth, entry).size();
    std::size_t width = std::max(prompted + line.size() + 4, prompted + shownBefore);
    return "\r" + std::string(width, ' ') + "\r" + prompt(depth, entry) + line;
}

// What typing text one key at a time draws after `typed` is already there.
std::string typing(int depth, int entry, std::string typed, const std::string& text) {
    std::string drawn;
    for (char c : text) {
        typed += c;
        drawn += redraw(depth, entry, typed);
    }
    return drawn;
}

// The mode of a fresh pseudo-terminal, as a person's terminal starts.
termios freshMode() {
    int master, slave;
    termios mode{};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        tcgetattr(slave, &mode);
        close(master);
        close(slave);
    }
    return mode;
}

bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Environment variables for the shell; no value unsets the variable.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The shell running on a pseudo-terminal. The test keeps a descriptor of the
// terminal's own side open, so its mode can be read before and after the
// shell has gone. Unless a test says otherwise the shell keeps no history
// file, so no test touches the history of the person running it.
class PtyShell {
public:
    explicit PtyShell(bool ignoreHangup = false, unsigned short columns = 100, const Environment& environment = {})
        : initial(freshMode()) {
        winsize size{24, columns, 0, 0};
        termios mode = initial;
        pid = forkpty(&master, nullptr, &mode, &size);
        if (pid == 0) {
            setenv("MEROK_HISTORY", "", 1);
            for (const auto& [name, value] : environment) {
                if (value)
                    setenv(name.c_str(), value->c_str(), 1);
                else
                    unsetenv(name.c_str());
            }
            if (ignoreHangup) signal(SIGHUP, SIG_IGN);
            execl(MEROK_BINARY, "merok", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }

    ~PtyShell() {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        closeTerminal();
    }

    bool started() const { return pid > 0 && slave >= 0; }

    // The window changes size: the shell is told by SIGWINCH.
    void resize(winsize size) { ioctl(master, TIOCSWINSZ, &size); }

    void send(const std::string& bytes) {
        ssize_t ignored = write(master, bytes.data(), bytes.size());
        (void)ignored;
    }

    // The shell's next output must be exactly `expected`.
    ::testing::AssertionResult next(const std::string& expected) {
        auto deadline = Clock::now() + WAIT;
        while (output.size() < matched + expected.size() && readSome(deadline)) {
        }
        std::string got = output.substr(matched, expected.size());
        if (got != expected) {
            return ::testing::AssertionFailure()
                   << "\n expected next: " << visible(expected) << "\n      got next: "
                   << visible(output.substr(matched)) << "\n after: " << visible(output.substr(0, matched));
        }
        matched += expected.size();
        return ::testing::AssertionSuccess();
    }

    // Waits until the shell has switched the terminal to raw mode for its
    // line editor, so that keys sent now are not echoed by the terminal.
    ::testing::AssertionResult waitForEditor() {
        auto deadline = Clock::now() + WAIT;
        while (Clock::now() < deadline) {
            termios now = mode();
            if (!(now.c_lflag & (ECHO | ICANON | ISIG))) return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(2ms);
        }
        return ::testing::AssertionFailure() << "the terminal never went raw";
    }

    // The banner and the first prompt, then the editor waiting for keys.
    ::testing::AssertionResult ready() {
        if (!started()) return ::testing::AssertionFailure() << "no pseudo-terminal";
        auto shown = next(BANNER + prompt(0, 1));
        if (!shown) return shown;
        return waitForEditor();
    }

    termios mode() const {
        termios now{};
        tcgetattr(slave, &now);
        return now;
    }

    // The exit status, 128 + n for death by signal n, -1 when the shell is
    // still running after the wait.
    int waitStatus() {
        auto deadline = Clock::now() + WAIT;
        while (Clock::now() < deadline) {
            int status;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                exited = true;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    // Everything the shell wrote that no check has matched yet.
    std::string rest() {
        while (readSome(Clock::now() + 50ms)) {
        }
        return output.substr(matched);
    }

    void closeTerminal() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        master = slave = -1;
    }

    const termios initial;
    pid_t pid = -1;

private:
    bool readSome(Clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) return false;
        output.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int master = -1;
    int slave = -1;
    bool exited = false;
    std::string output;
    std::size_t matched = 0;
};

// Enters a line whose run prints nothing, and waits for the next prompt.
::testing::AssertionResult enterQuietLine(PtyShell& shell, int entry, const std::string& line) {
    shell.send(line);
    auto drawn = shell.next(typing(0, entry, "", line));
    if (!drawn) return drawn;
    shell.send("\r");
    auto next = shell.next(ENTER + prompt(0, entry + 1));
    if (!next) return next;
    return shell.waitForEditor();
}

TEST(ShellTerminal, TypingAndBackspaceEditTheEndOfTheLine) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());

    // Backspace arrives as 127 on most terminals and as 8 on some: both erase.
    shell.send("n = 45\x7f\x08");
    ASSERT_TRUE(shell.next(typing(0, 1, "", "n = 45") + redraw(0, 1, "n = 4") + redraw(0, 1, "n = ")));
    shell.send("7\r");
    ASSERT_TRUE(shell.next(redraw(0, 1, "n = 7") + ENTER + prompt(0, 2)));
    ASSERT_TRUE(shell.waitForEditor());

    // Backspace on an empty line neither changes nor redraws anything.
    shell.send("\x7f\x08w\x7f\x7f");
    ASSERT_TRUE(shell.next(redraw(0, 2, "w") + redraw(0, 2, "")));
    // An empty line only shows the prompt again, with the same entry number.
    shell.send("\r");
    ASSERT_TRUE(shell.next(ENTER + prompt(0, 2)));
    ASSERT_TRUE(shell.waitForEditor());

    // A leading keyword is coloured as it is typed.
    shell.send("exit ");
    ASSERT_TRUE(shell.next(typing(0, 2, "", "exit") + redraw(0, 2, "exit ", "\e[33mexit \e[0m")));
    shell.send("\x7f\r");
    ASSERT_TRUE(shell.next(redraw(0, 2, "exit") + ENTER));
    EXPECT_EQ(shell.waitStatus(), 0);
    EXPECT_EQ(visible(shell.rest()), "");
    EXPECT_TRUE(sameMode(shell.mode(), shell.initial)) << "terminal mode not restored";
}

TEST(ShellTerminal, UpAndDownWalkTheHistoryAndStopAtItsEnds) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());
    ASSERT_TRUE(enterQuietLine(shell, 1, "x = 1"));
    ASSERT_TRUE(enterQuietLine(shell, 2, "y = 2"));
    ASSERT_TRUE(enterQuietLine(shell, 3, "z = 3"));

    const std::string up = "\e[A", down = "\e[B", upSs3 = "\eOA", downSs3 = "\eOB";
    // Up stops at the oldest line and keeps showing it.
    shell.send(up + upSs3 + up + up);
    ASSERT_TRUE(shell.next(redraw(0, 4, "z = 3") + redraw(0, 4, "y = 2") + redraw(0, 4, "x = 1") +
                           redraw(0, 4, "x = 1")));
    // Down past the newest line empties it, and stays there.
    shell.send(down + downSs3 + down + down);
    ASSERT_TRUE(shell.next(redraw(0, 4, "y = 2") + redraw(0, 4, "z = 3") + redrawOver(0, 4, "", 5) +
                           redraw(0, 4, "")));
    // A recalled line replaces what was typed; the typed text is not kept.
    shell.send("ab" + up + down + "q" + up);
    ASSERT_TRUE(shell.next(typing(0, 4, "", "ab") + redraw(0, 4, "z = 3") + redrawOver(0, 4, "", 5) +
                           redraw(0, 4, "q") + redraw(0, 4, "z = 3")));
    // A recalled line can be edited at its end and entered; it joins the history.
    shell.send("\x7f" "4\r");
    ASSERT_TRUE(shell.next(redraw(0, 4, "z = ") + redraw(0, 4, "z = 4") + ENTER + prompt(0, 5)));
    ASSERT_TRUE(shell.waitForEditor());
    shell.send(up + up);
    ASSERT_TRUE(shell.next(redraw(0, 5, "z = 4") + redraw(0, 5, "z = 3")));
}

TEST(ShellTerminal, ARecalledShorterLineLeavesNoStaleTextOnTheScreen) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());
    ASSERT_TRUE(enterQuietLine(shell, 1, "a = 1"));
    ASSERT_TRUE(enterQuietLine(shell, 2, "total = 1234567"));
    shell.send("\e[A\e[A\e[B\e[B");
    ASSERT_TRUE(shell.next(redraw(0, 3, "total = 1234567") + redrawOver(0, 3, "a = 1", 15) +
                           redraw(0, 3, "total = 1234567") + redrawOver(0, 3, "", 15)));
}

// A redraw of a line that wraps on the screen: up to the prompt's row, clear
// to the end of the screen, then prompt and line.
std::string redrawWrapped(int depth, int entry, const std::string& line, int rowsUp) {
    std::string up = rowsUp > 0 ? "\e[" + std::to_string(rowsUp) + "A" : "";
    return up + "\r\e[J" + prompt(depth, entry) + line;
}

// What typing `text` at the first prompt of a 30-column terminal draws. The
// prompt takes 13 columns: up to 13 characters the usual wipe of prompt,
// line and 4 fits. Past that each redraw goes up to the prompt's row from
// the row the cursor stood on, and a row exactly full keeps the cursor.
std::string typingWrapped(const std::string& text) {
    std::string drawn = typing(0, 1, "", text.substr(0, 13));
    for (std::size_t n = 14; n <= text.size(); ++n)
        drawn += redrawWrapped(0, 1, text.substr(0, n), static_cast<int>((13 + n - 2) / 30));
    return drawn;
}

TEST(ShellTerminal, ALineWiderThanTheTerminalIsRedrawnFromThePromptsRow) {
    PtyShell shell(false, /*columns=*/30);
    ASSERT_TRUE(shell.ready());
    const std::string text = "abcdefghijklmnopqrs";
    shell.send(text);
    ASSERT_TRUE(shell.next(typingWrapped(text)));
    // Backspace: the cursor leaves the second row only once the line shown
    // before fits the first one; once the usual wipe fits, it is used again.
    shell.send(std::string(7, '\x7f'));
    ASSERT_TRUE(shell.next(redrawWrapped(0, 1, text.substr(0, 18), 1) +
                           redrawWrapped(0, 1, text.substr(0, 17), 1) +
                           redrawWrapped(0, 1, text.substr(0, 16), 0) +
                           redrawWrapped(0, 1, text.substr(0, 15), 0) +
                           redrawWrapped(0, 1, text.substr(0, 14), 0) + redraw(0, 1, text.substr(0, 13)) +
                           redraw(0, 1, text.substr(0, 12))));
}

TEST(ShellTerminal, UpWithAnEmptyHistoryRedrawsTheSameLine) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());
    shell.send("q\e[A\e[B");
    ASSERT_TRUE(shell.next(redraw(0, 1, "q") + redraw(0, 1, "q") + redraw(0, 1, "")));
}

TEST(ShellTerminal, OtherKeysOnlyRedrawOrAreIgnored) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());
    ASSERT_TRUE(enterQuietLine(shell, 1, "k = 1"));
    shell.send("ab");
    ASSERT_TRUE(shell.next(typing(0, 2, "", "ab")));

    // F5, F1, Ctrl+Up, Alt+x: each read whole, each only redraws; a modified
    // arrow is not the arrow.
    for (const char* key : {"\e[15~", "\eOP", "\e[1;5A", "\e[1;5D", "\ex"}) {
        shell.send(key);
        ASSERT_TRUE(shell.next(redraw(0, 2, "ab"))) << "key " << visible(key);
    }
    // Tab with nothing to complete, NUL, other control keys and bytes that
    // make no UTF-8 character (a stray continuation byte, an overlong form,
    // a surrogate) insert nothing and draw nothing.
    shell.send(std::string("\t") + '\0' + "\x07\x13\x80\xc0\x80\xed\xa0\x80");
    // A lone Escape is told from a sequence by the silence after it.
    shell.send("\e");
    std::this_thread::sleep_for(300ms);
    shell.send("c");
    ASSERT_TRUE(shell.next(redraw(0, 2, "abc")));
    EXPECT_EQ(visible(shell.rest()), "");
}

TEST(ShellTerminal, CtrlCAtThePromptEndsWithStatusTwoAndRestoresTheTerminal) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());
    shell.send("half");
    ASSERT_TRUE(shell.next(typing(0, 1, "", "half")));
    shell.send("\x03");
    ASSERT_TRUE(shell.next(EXITING));
    EXPECT_EQ(shell.waitStatus(), 2);
    EXPECT_TRUE(sameMode(shell.mode(), shell.initial)) << "terminal mode not restored";
}

TEST(ShellTerminal, ASignalWhileWaitingForKeysRestoresTheTerminal) {
    struct Case {
        int sig;
        int status;
    };
    // SIGINT from outside gives the shell's own exit; the others still end
    // the process as their default does, after the terminal is put back.
    for (Case c : {Case{SIGINT, 2}, Case{SIGTERM, 128 + SIGTERM}, Case{SIGHUP, 128 + SIGHUP}}) {
        PtyShell shell;
        ASSERT_TRUE(shell.ready());
        kill(shell.pid, c.sig);
        EXPECT_EQ(shell.waitStatus(), c.status) << "signal " << c.sig;
        EXPECT_TRUE(sameMode(shell.mode(), shell.initial)) << "signal " << c.sig;
    }
}

TEST(ShellTerminal, AClosedTerminalEndsTheShellWithStatusZero) {
    PtyShell shell(/*ignoreHangup=*/true);
    ASSERT_TRUE(shell.ready());
    shell.closeTerminal();
    EXPECT_EQ(shell.waitStatus(), 0);
}

TEST(ShellTerminal, ATypedLineRunsAndUserInputIsReadInNormalMode) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());
    shell.send("a = user:Age? ");
    ASSERT_TRUE(shell.next(typing(0, 1, "", "a = user:Age? ")));
    shell.send("\r");
    ASSERT_TRUE(shell.next(ENTER + "\e[33mAge? \e[0m"));
    termios during = shell.mode();
    EXPECT_TRUE((during.c_lflag & ECHO) && (during.c_lflag & ICANON)) << "input read in raw mode";
    // The terminal itself echoes the answer.
    shell.send("42\r");
    ASSERT_TRUE(shell.next("42\r\n" + prompt(0, 2)));
    ASSERT_TRUE(shell.waitForEditor());
    shell.send("write a + 1\r");
    ASSERT_TRUE(shell.next(typing(0, 2, "", "write") +
                           redraw(0, 2, "write ", "\e[33mwrite \e[0m") +
                           redraw(0, 2, "write a", "\e[33mwrite \e[0ma") +
                           redraw(0, 2, "write a ", "\e[33mwrite \e[0ma ") +
                           redraw(0, 2, "write a +", "\e[33mwrite \e[0ma +") +
                           redraw(0, 2, "write a + ", "\e[33mwrite \e[0ma + ") +
                           redraw(0, 2, "write a + 1", "\e[33mwrite \e[0ma + 1") + ENTER +
                           "\e[32m43\e[0m\r\n" + prompt(0, 3)));
}

// Waits until the shell has left raw mode to run an entry, where Ctrl+C
// reaches it as a signal, and gives the loop a moment to be under way.
void waitForRun(PtyShell& shell) {
    auto deadline = Clock::now() + WAIT;
    while ((shell.mode().c_lflag & ISIG) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(100ms);
}

const std::string INTERRUPTED = "\r\n\e[31mInterrupted\e[0m\r\n";

// Ctrl+C once the entry runs: the terminal echoes it as ^C, the run stops and
// the shell prompts for entry `next`.
::testing::AssertionResult interrupt(PtyShell& shell, int next) {
    waitForRun(shell);
    shell.send("\x03");
    auto stopped = shell.next("^C" + INTERRUPTED + prompt(0, next));
    if (!stopped) return stopped;
    return shell.waitForEditor();
}

TEST(ShellTerminal, CtrlCStopsARunningEntryAndTheSessionGoesOn) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());
    ASSERT_TRUE(enterQuietLine(shell, 1, "k = 5"));
    // A loop that never ends, in a function so that the call frames and
    // the slot windows it holds are given back too.
    ASSERT_TRUE(enterQuietLine(shell, 2, "#f spin(n) repeat (1 < 2) n = n + 1 ; #ef"));
    shell.send("spin(k)\r");
    ASSERT_TRUE(shell.next(typing(0, 3, "", "spin(k)") + ENTER));
    ASSERT_TRUE(interrupt(shell, 4));
    // What was defined before is still there, and the next entry runs.
    shell.send("write k + 1\r");
    ASSERT_TRUE(shell.next(typing(0, 4, "", "write k + 1") + ENTER +
                           "\e[32m6\e[0m\r\n" + prompt(0, 5)));
    ASSERT_TRUE(shell.waitForEditor());
    // A question waiting for its answer is stopped the same way.
    shell.send("a = user:Q? \r");
    ASSERT_TRUE(shell.next(typing(0, 5, "", "a = user:Q? ") + ENTER + "\e[33mQ? \e[0m"));
    shell.send("half");
    ASSERT_TRUE(shell.next("half"));
    ASSERT_TRUE(interrupt(shell, 6));
    // Stopped inside a guarded block, the handlers do not run and the block
    // is left: the next entry's error is printed, not recorded.
    const std::string guarded = "when: repeat (1 < 2) k = k + 1 ; then: write \"caught\" ;";
    shell.send(guarded + "\r");
    ASSERT_TRUE(shell.next(typing(0, 6, "", guarded) + ENTER));
    ASSERT_TRUE(interrupt(shell, 7));
    shell.send("write nope\r");
    ASSERT_TRUE(shell.next(typing(0, 7, "", "write nope") + ENTER +
                           "\e[31m[MEROK-RUN-ERR]\e[0m :: \e[33mLine 7\e[0m :: UNDEFINED_VAR: \e[36mnope\e[0m. "
                           "\e[33m(Check if the variable is declared)\e[0m\r\n" + prompt(0, 8)));
    ASSERT_TRUE(shell.waitForEditor());
    // A counting loop whose body is one sum goes round inside one fused
    // instruction: Ctrl+C stops it as well.
    const std::string counting = "repeat i to 1000000000000 k = k + i ;";
    shell.send(counting + "\r");
    ASSERT_TRUE(shell.next(typing(0, 8, "", counting) + ENTER));
    ASSERT_TRUE(interrupt(shell, 9));
    // At the prompt Ctrl+C still ends the shell.
    shell.send("\x03");
    ASSERT_TRUE(shell.next(EXITING));
    EXPECT_EQ(shell.waitStatus(), 2);
    EXPECT_TRUE(sameMode(shell.mode(), shell.initial));
}

// Columns a UTF-8 text takes in these tests: one per character, two for
// the CJK characters used here.
std::size_t columnsOf(const std::string& text) {
    std::size_t columns = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++columns;
        if (c >= 0xE4 && c <= 0xE9) ++columns;
    }
    return columns;
}

std::string redrawText(int depth, int entry, const std::string& line, std::size_t after = 0,
                       std::size_t shownBefore = 0) {
    std::size_t prompted = promptText(depth, entry).size();
    std::size_t width = std::max(prompted + columnsOf(line) + 4, prompted + shownBefore);
    return "\r" + std::string(width, ' ') + "\r" + prompt(depth, entry) + coloured(line) +
           (after > 0 ? "\e[" + std::to_string(after) + "D" : "");
}

// A redraw with the cursor `after` columns before the end of the line.
std::string redrawAt(int depth, int entry, const std::string& line, std::size_t after) {
    return redraw(depth, entry, line) + (after > 0 ? "\e[" + std::to_string(after) + "D" : "");
}

TEST(ShellTerminal, EditingKeysWorkAnywhereInTheLine) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());
    shell.send("x = 12");
    ASSERT_TRUE(shell.next(typing(0, 1, "", "x = 12")));
    struct Step {
        const char* keys;
        std::string drawn;
    };
    const Step steps[] = {
        {"\e[D", redrawAt(0, 1, "x = 12", 1)},           // Left
        {"\x7f", redrawAt(0, 1, "x = 2", 1)},            // Backspace before the cursor
        {"\e[H", redrawAt(0, 1, "x = 2", 5)},            // Home
        {"\e[3~", redrawAt(0, 1, " = 2", 4)},            // Delete under the cursor
        {"y", redrawAt(0, 1, "y = 2", 4)},               // typing inserts
        // Backspace at the start changes and draws nothing.
        {"\e[H\x7f\e[C", redrawAt(0, 1, "y = 2", 5) + redrawAt(0, 1, "y = 2", 4)},
        {"\x05", redrawAt(0, 1, "y = 2", 0)},            // Ctrl+E
        {"\x01", redrawAt(0, 1, "y = 2", 5)},            // Ctrl+A
        {"\e[F", redrawAt(0, 1, "y = 2", 0)},            // End
        {"\e[D\e[D\x0b", redrawAt(0, 1, "y = 2", 1) + redrawAt(0, 1, "y = 2", 2) + redrawOver(0, 1, "y =", 5)},
        {"\x01\x0b", redrawAt(0, 1, "y =", 3) + redrawOver(0, 1, "", 3)}, // Ctrl+K from the start
        {"write 3 + 4", typing(0, 1, "", "write 3 + 4")},
        {"\x17", redraw(0, 1, "write 3 + ")},            // Ctrl+W: the word before the cursor
        {"\x17", redraw(0, 1, "write 3 ")},              // then blanks and the word before them
        {"\x0c", "\e[H\e[2J" + redraw(0, 1, "write 3 ")}, // Ctrl+L: clear the screen, keep the line
        {"\e[D\e[D\x15", redrawAt(0, 1, "write 3 ", 1) + redrawAt(0, 1, "write 3 ", 2) + redrawText(0, 1, "3 ", 2, 8)},
        {"\e[C\e[C* 5", redrawAt(0, 1, "3 ", 1) + redraw(0, 1, "3 ") + typing(0, 1, "3 ", "* 5")},
        {"\x01write ", redrawAt(0, 1, "3 * 5", 5) + redrawAt(0, 1, "w3 * 5", 5) + redrawAt(0, 1, "wr3 * 5", 5) +
                           redrawAt(0, 1, "wri3 * 5", 5) + redrawAt(0, 1, "writ3 * 5", 5) +
                           redrawAt(0, 1, "write3 * 5", 5) + redrawAt(0, 1, "write 3 * 5", 5)},
    };
    for (const Step& step : steps) {
        shell.send(step.keys);
        ASSERT_TRUE(shell.next(step.drawn)) << "keys " << visible(step.keys);
    }
    // Enter takes the whole line, wherever the cursor is.
    shell.send("\r");
    ASSERT_TRUE(shell.next(ENTER + "\e[32m15\e[0m\r\n" + prompt(0, 2)));
}

TEST(ShellTerminal, UnicodeLettersAreKeptAndEditedByCharacter) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());
    const std::string e = "\xc3\xa9", han = "\xe6\xbc\xa2"; // é, 漢
    struct Step {
        std::string keys;
        std::string drawn;
    };
    const Step steps[] = {
        {e, redrawText(0, 1, e)},
        {han, redrawText(0, 1, e + han)},
        {"\e[D", redrawText(0, 1, e + han, 2)},           // over 漢: two columns
        {"\e[D", redrawText(0, 1, e + han, 3)},           // over é: one
        {"\e[C", redrawText(0, 1, e + han, 2)},
        {"\x7f", redrawText(0, 1, han, 2)},               // Backspace takes é whole
        {"\e[3~", redrawText(0, 1, "", 0, 2)},            // Delete takes 漢 whole
        {"s = \"" + e + han + "\"", ""},
    };
    for (const Step& step : steps) {
        shell.send(step.keys);
        if (!step.drawn.empty()) {
            ASSERT_TRUE(shell.next(step.drawn)) << "keys " << visible(step.keys);
        }
    }
    std::string typed;
    std::string drawn;
    for (const std::string& piece : std::vector<std::string>{"s", " ", "=", " ", "\"", e, han, "\""}) {
        typed += piece;
        drawn += redrawText(0, 1, typed);
    }
    ASSERT_TRUE(shell.next(drawn));
    shell.send("\r");
    ASSERT_TRUE(shell.next(ENTER + prompt(0, 2)));
    ASSERT_TRUE(shell.waitForEditor());
    shell.send("write s\r");
    ASSERT_TRUE(shell.next(typing(0, 2, "", "write s") + ENTER + "\e[32m" + e + han + "\e[0m\r\n" + prompt(0, 3)));
}

TEST(ShellTerminal, AWrappedLineIsEditedAndRedrawnWhenTheWindowChangesSize) {
    PtyShell shell(false, /*columns=*/30);
    ASSERT_TRUE(shell.ready());
    // With the prompt, 20 characters reach into the second row.
    const std::string text = "abcdefghijklmnopqrst";
    shell.send(text);
    ASSERT_TRUE(shell.next(typingWrapped(text)));
    // Home: drawn from the prompt's row, then up to the first row and past the prompt.
    shell.send("\e[H");
    ASSERT_TRUE(shell.next(redrawWrapped(0, 1, text, 1) + "\e[1A\r\e[13C"));
    // Right over the first row's end: the cursor goes down with the text.
    shell.send(std::string(17, '\x06'));
    std::string moves;
    for (int at = 14; at <= 29; ++at) moves += redrawWrapped(0, 1, text, 0) + "\e[1A\r\e[" + std::to_string(at) + "C";
    moves += redrawWrapped(0, 1, text, 0) + "\r";
    ASSERT_TRUE(shell.next(moves));
    shell.send("\e[F");
    ASSERT_TRUE(shell.next(redrawWrapped(0, 1, text, 1)));
    // Narrower: 33 columns of prompt and line now take two rows of 20.
    winsize narrow{24, 20, 0, 0};
    shell.resize(narrow);
    ASSERT_TRUE(shell.next(redrawWrapped(0, 1, text, 1)));
    // Wide enough again: one row, wiped as usual.
    winsize wide{24, 100, 0, 0};
    shell.resize(wide);
    ASSERT_TRUE(shell.next(redraw(0, 1, text)));
    shell.send("\r");
    ASSERT_TRUE(shell.next(ENTER));
}

TEST(ShellTerminal, TabCompletesKeywordsBuiltinsAndTheSessionsNames) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());
    ASSERT_TRUE(enterQuietLine(shell, 1, "total_count = 4"));
    ASSERT_TRUE(enterQuietLine(shell, 2, "#f squared(v) return v * v #ef"));
    // One candidate: the word is finished.
    shell.send("write tot\t");
    ASSERT_TRUE(shell.next(typing(0, 3, "", "write tot") + redraw(0, 3, "write total_count")));
    shell.send(" + squ\t(2)\r");
    ASSERT_TRUE(shell.next(typing(0, 3, "write total_count", " + squ") + redraw(0, 3, "write total_count + squared") +
                           typing(0, 3, "write total_count + squared", "(2)") + ENTER + "\e[32m8\e[0m\r\n" +
                           prompt(0, 4)));
    ASSERT_TRUE(shell.waitForEditor());
    // Several: as far as they agree, then a Tab that adds nothing lists them.
    shell.send("wr\t");
    ASSERT_TRUE(shell.next(typing(0, 4, "", "wr") + redraw(0, 4, "write")));
    shell.send("\t");
    ASSERT_TRUE(shell.next("\r\nwrite  writes\r\n" + redraw(0, 4, "write")));
    // In the middle of a line the word before the cursor is completed; the
    // built-in words are offered too.
    shell.send("\x15x = jsonp + 1\e[D\e[D\e[D\e[D\t");
    ASSERT_TRUE(shell.next(redrawOver(0, 4, "", 5) + typing(0, 4, "", "x = jsonp + 1") +
                           redrawAt(0, 4, "x = jsonp + 1", 1) + redrawAt(0, 4, "x = jsonp + 1", 2) +
                           redrawAt(0, 4, "x = jsonp + 1", 3) + redrawAt(0, 4, "x = jsonp + 1", 4) +
                           redrawAt(0, 4, "x = jsonpretty + 1", 4)));
}

TEST(ShellTerminal, CtrlDDeletesUnderTheCursorAndEndsTheShellOnAnEmptyLine) {
    PtyShell shell;
    ASSERT_TRUE(shell.ready());
    shell.send("ab\e[D\x04");
    ASSERT_TRUE(shell.next(typing(0, 1, "", "ab") + redrawAt(0, 1, "ab", 1) + redraw(0, 1, "a")));
    shell.send("\x04\x7f");
    ASSERT_TRUE(shell.next(redraw(0, 1, "a") + redraw(0, 1, "")));
    shell.send("\x04");
    ASSERT_TRUE(shell.next("\r\n"));
    EXPECT_EQ(shell.waitStatus(), 0);
    EXPECT_TRUE(sameMode(shell.mode(), shell.initial));
}

// A scratch folder for history files, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        char name[] = "/tmp/merok-history-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~ScratchFolder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string path;
};

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(ShellTerminal, HistoryIsKeptBetweenSessionsInAPrivateFile) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string file = scratch.path + "/history";
    {
        PtyShell shell(false, 100, {{"MEROK_HISTORY", file}});
        ASSERT_TRUE(shell.ready());
        ASSERT_TRUE(enterQuietLine(shell, 1, "a = 1"));
        ASSERT_TRUE(enterQuietLine(shell, 2, "b = 2"));
        shell.send("exit\r");
        ASSERT_TRUE(shell.next(typing(0, 3, "", "exit") + ENTER));
        EXPECT_EQ(shell.waitStatus(), 0);
    }
    EXPECT_EQ(readFile(file), "a = 1\nb = 2\n");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        PtyShell shell(false, 100, {{"MEROK_HISTORY", file}});
        ASSERT_TRUE(shell.ready());
        shell.send("\e[A\e[A\e[A");
        ASSERT_TRUE(shell.next(redraw(0, 1, "b = 2") + redraw(0, 1, "a = 1") + redraw(0, 1, "a = 1")));
    }
}

TEST(ShellTerminal, TheHistoryFileKeepsTheNewestThousandEntries) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    // Without MEROK_HISTORY the file lives under XDG_STATE_HOME.
    const std::string file = scratch.path + "/merok/history";
    std::filesystem::create_directories(scratch.path + "/merok");
    {
        std::ofstream out(file);
        for (int i = 1; i <= 1003; ++i) out << "v = " << i << "\n";
    }
    PtyShell shell(false, 100, {{"XDG_STATE_HOME", scratch.path}, {"MEROK_HISTORY", std::nullopt}});
    ASSERT_TRUE(shell.ready());
    ASSERT_TRUE(enterQuietLine(shell, 1, "w = 0"));
    std::string expected;
    for (int i = 5; i <= 1003; ++i) expected += "v = " + std::to_string(i) + "\n";
    EXPECT_EQ(readFile(file), expected + "w = 0\n");
    shell.send("\e[A\e[A");
    ASSERT_TRUE(shell.next(redraw(0, 2, "w = 0") + redraw(0, 2, "v = 1003")));
}

TEST(ShellTerminal, AnEmptyMerokHistoryKeepsNoFile) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    PtyShell shell(false, 100, {{"HOME", scratch.path}, {"XDG_STATE_HOME", scratch.path}, {"MEROK_HISTORY", ""}});
    ASSERT_TRUE(shell.ready());
    ASSERT_TRUE(enterQuietLine(shell, 1, "q = 1"));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path));
}

// NO_COLOR (as --no-color) turns off the prompt and keyword colours, and
// those of the Interrupted line; the editor still moves the cursor.
TEST(ShellTerminal, NoColorTurnsTheColoursOff) {
    PtyShell shell(false, 100, {{"NO_COLOR", "1"}});
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(shell.next("Merok VM Ready (Type 'exit' to quit)\r\nMerok [1] >> "));
    ASSERT_TRUE(shell.waitForEditor());
    auto plain = [](int depth, int entry, const std::string& line, std::size_t after = 0) {
        std::string shown = promptText(depth, entry);
        return "\r" + std::string(shown.size() + line.size() + 4, ' ') + "\r" + shown + line +
               (after > 0 ? "\e[" + std::to_string(after) + "D" : "");
    };
    shell.send("if 1 < 2 k = 1");
    std::string drawn;
    const std::string line = "if 1 < 2 k = 1";
    for (std::size_t n = 1; n <= line.size(); ++n) drawn += plain(0, 1, line.substr(0, n));
    ASSERT_TRUE(shell.next(drawn));
    shell.send("\e[D\r");
    ASSERT_TRUE(shell.next(plain(0, 1, line, 1) + ENTER + "block[1] >> "));
    ASSERT_TRUE(shell.waitForEditor());
    shell.send("repeat (1 < 2) ; ;\r");
    drawn.clear();
    const std::string loop = "repeat (1 < 2) ; ;";
    for (std::size_t n = 1; n <= loop.size(); ++n) drawn += plain(1, 1, loop.substr(0, n));
    ASSERT_TRUE(shell.next(drawn + ENTER));
    waitForRun(shell);
    shell.send("\x03");
    ASSERT_TRUE(shell.next("^C\r\nInterrupted\r\nMerok [2] >> "));
}

} // namespace
