/*
 * Picks the history file's path from the environment, reads its entries and writes them back; an
 * empty path turns both reading and writing into no-ops.
 */
#include "shell/history.h"

#include <cstdlib>
#include <fstream>

#include "platform/userfiles.h"

std::string historyFilePath() {
    if (const char* chosen = std::getenv("MEROK_HISTORY")) return chosen;
    const char* state = std::getenv("XDG_STATE_HOME");
    // An empty XDG_STATE_HOME or HOME counts as unset, unlike an empty MEROK_HISTORY.
    if (state && *state) return std::string(state) + "/merok/history";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/state/merok/history";
    return std::string();
}

std::vector<std::string> loadHistory(const std::string& path) {
    std::vector<std::string> entries;
    if (path.empty()) return entries;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    // A file that did not open fails the first read.
    while (std::getline(file, line)) {
        if (line.empty()) continue;
        entries.push_back(std::move(line));
    }
    if (entries.size() > HISTORY_FILE_LIMIT)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(HISTORY_FILE_LIMIT));
    return entries;
}

void saveHistory(const std::string& path, const std::vector<std::string>& history) {
    if (path.empty()) return;
    // Compared first because the unsigned subtraction would wrap for a short history; 1003 entries
    // give 3, skipping the oldest three.
    std::size_t first = history.size() > HISTORY_FILE_LIMIT ? history.size() - HISTORY_FILE_LIMIT : 0;
    std::string text;
    for (std::size_t i = first; i < history.size(); ++i) {
        text += history[i];
        text += '\n';
    }
    platform::replacePrivateFile(path, text);
}
