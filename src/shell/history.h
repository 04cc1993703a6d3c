// The shell's history kept between sessions, one entry a line.
#pragma once
#include <string>
#include <vector>

// At most this many entries are kept in the file; the newest win.
constexpr std::size_t HISTORY_FILE_LIMIT = 1000;

// The history file: MEROK_HISTORY when set (an empty value turns the file
// off), else $XDG_STATE_HOME/merok/history, else ~/.local/state/merok/history.
// Empty when there is none.
std::string historyFilePath();

// The entries in the file, oldest first; none when it cannot be read.
std::vector<std::string> loadHistory(const std::string& path);

// Writes the newest entries of `history` to the file, readable by this user
// only. The file is replaced whole, so an interrupted write leaves the old
// one; a file that cannot be written is skipped silently.
void saveHistory(const std::string& path, const std::vector<std::string>& history);
