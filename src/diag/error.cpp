#include "diag/error.h"

#include <iostream>

const std::map<ErrCode, ErrorInfo> errorDatabase = {
#define MEROK_ERROR_ENTRY(name, number, title, hint) {name, ErrorInfo{title, hint}},
    MEROK_ERROR_CODES(MEROK_ERROR_ENTRY)
#undef MEROK_ERROR_ENTRY
};

GuardState* g_currentVM = nullptr;

namespace {

constexpr const char* RED = "\033[31m";
constexpr const char* YELLOW = "\033[33m";
constexpr const char* CYAN = "\033[36m";
constexpr const char* ORANGE = "\033[38;5;208m";
constexpr const char* RESET = "\033[0m";

// One diagnostic line: tag, optional line part, message; flushed at once so
// that it interleaves correctly with program output on a terminal.
void printReport(const char* tag, int32_t code, int32_t line, const std::string& detail) {
    std::string out;
    out.reserve(96 + detail.size());
    out += RED;
    out += tag;
    out += RESET;
    if (line > 0) {
        out += " :: ";
        out += YELLOW;
        out += "Line ";
        out += std::to_string(line);
        out += RESET;
    }
    out += " :: ";
    out += MerokError::getMessage(code, detail);
    out += '\n';
    std::cerr << out;
    std::cerr.flush();
}

std::string inCyan(const std::string& detail) { return CYAN + detail + RESET; }

} // namespace

void MerokError::setVM(GuardState* vm) { g_currentVM = vm; }

std::string MerokError::getMessage(int32_t code, const std::string& detail) {
    auto it = errorDatabase.find(static_cast<ErrCode>(code));
    if (it == errorDatabase.end()) return "Unknown Error occurred.";
    const ErrorInfo& info = it->second;
    return info.title + ": " + detail + ". " + YELLOW + "(" + info.hint + ")" + RESET;
}

void MerokError::runtime(int32_t code, int32_t line, const std::string& detail) {
    // Inside a guarded block the error belongs to the block's handlers.
    if (g_currentVM && g_currentVM->inTry) {
        g_currentVM->errorPending = true;
        g_currentVM->errorCode = code;
        return;
    }
    printReport("[MEROK-RUN-ERR]", code, line, inCyan(detail));
}

void MerokError::syntax(int32_t code, int32_t line, const std::string& detail) {
    printReport("[MEROK-SYN-ERR]", code, line, inCyan(detail));
}

void MerokError::type(int32_t code, int32_t line, const std::string& detail) {
    printReport("[MEROK-TYPE-ERR]", code, line, detail);
}

void MerokError::warning(const std::string& detail) {
    std::cerr << ORANGE << "[MEROK-WARN]" << RESET << " :: " << inCyan(detail) << '\n';
    std::cerr.flush();
}
