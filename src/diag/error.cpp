#include "diag/error.h"

#include <iostream>

#include "diag/colour.h"

const std::map<ErrCode, ErrorInfo> errorDatabase = {
#define MEROK_ERROR_ENTRY(name, number, title, hint) {name, ErrorInfo{title, hint}},
    MEROK_ERROR_CODES(MEROK_ERROR_ENTRY)
#undef MEROK_ERROR_ENTRY
};

namespace {

struct ReportState {
    int32_t errors = 0;
    bool gnu = false;
    std::string sourceName;
};

ReportState& state() {
    static ReportState reports;
    return reports;
}

constexpr const char* TAGS[] = {"[MEROK-RUN-ERR]", "[MEROK-SYN-ERR]", "[MEROK-TYPE-ERR]"};

void emit(const std::string& out) {
    std::cerr << out;
    std::cerr.flush();
}

// "FILE:LINE: error: text", the form editors and build tools read.
void printGnuReport(int32_t line, const std::string& text) {
    std::string out = state().sourceName;
    if (line > 0) out.append(":").append(std::to_string(line));
    out += ": error: ";
    out += text;
    out += '\n';
    emit(out);
}

// The message of an editors' report: the detail without the blanks around it
// that the coloured line relies on, left out when there is none.
std::string plainMessage(int32_t code, const std::string& detail) {
    auto it = errorDatabase.find(static_cast<ErrCode>(code));
    if (it == errorDatabase.end()) return "Unknown Error occurred.";
    std::string out = it->second.title;
    const auto first = detail.find_first_not_of(' ');
    if (first != std::string::npos) out.append(": ").append(detail, first, detail.find_last_not_of(' ') + 1 - first);
    out.append(" (").append(it->second.hint).append(")");
    return out;
}

// One diagnostic line: tag, optional line part, message; flushed at once so
// that it interleaves correctly with program output on a terminal.
void printReport(MerokError::Kind kind, int32_t code, int32_t line, const std::string& detail) {
    ++state().errors;
    if (state().gnu) {
        printGnuReport(line, plainMessage(code, detail));
        return;
    }
    // The type reporter leaves the detail uncoloured.
    const bool cyanDetail = kind != MerokError::Kind::Type;
    std::string out;
    out.reserve(96 + detail.size());
    out += colour::red();
    out += TAGS[static_cast<int>(kind)];
    out += colour::reset();
    if (line > 0) {
        out += " :: ";
        out += colour::yellow();
        out += "Line ";
        out += std::to_string(line);
        out += colour::reset();
    }
    out += " :: ";
    if (cyanDetail) {
        std::string painted;
        painted.append(colour::cyan()).append(detail).append(colour::reset());
        out += MerokError::getMessage(code, painted);
    } else {
        out += MerokError::getMessage(code, detail);
    }
    out += '\n';
    emit(out);
}

} // namespace

std::string MerokError::getMessage(int32_t code, const std::string& detail) {
    auto it = errorDatabase.find(static_cast<ErrCode>(code));
    if (it == errorDatabase.end()) return "Unknown Error occurred.";
    const ErrorInfo& info = it->second;
    std::string out = info.title + ": " + detail + ". ";
    out.append(colour::yellow()).append("(").append(info.hint).append(")").append(colour::reset());
    return out;
}

void Reporter::runtime(int32_t code, int32_t line, const std::string& detail) {
    // Inside a guarded block the error belongs to the block's handlers.
    if (watched && watched->inTry) {
        watched->errorPending = true;
        watched->errorCode = code;
        return;
    }
    MerokError::runtimeUnguarded(code, line, detail);
}

void MerokError::runtimeUnguarded(int32_t code, int32_t line, const std::string& detail) {
    printReport(Kind::Runtime, code, line, detail);
}

void MerokError::syntax(int32_t code, int32_t line, const std::string& detail) {
    printReport(Kind::Syntax, code, line, detail);
}

void MerokError::type(int32_t code, int32_t line, const std::string& detail) {
    printReport(Kind::Type, code, line, detail);
}

void MerokError::warning(const std::string& detail) {
    std::string out;
    out.append(colour::orange()).append("[MEROK-WARN]").append(colour::reset()).append(" :: ");
    out.append(colour::cyan()).append(detail).append(colour::reset()).append("\n");
    emit(out);
}

void MerokError::plain(Kind kind, const std::string& text) {
    ++state().errors;
    if (state().gnu) {
        printGnuReport(0, text);
        return;
    }
    std::string out;
    out.append(colour::red()).append(TAGS[static_cast<int>(kind)]).append(colour::reset());
    out.append(" :: ").append(text).append("\n");
    emit(out);
}

int32_t MerokError::errorCount() { return state().errors; }

void MerokError::useGnuFormat(bool on) { state().gnu = on; }

const std::string& MerokError::sourceName() { return state().sourceName; }

void MerokError::setSourceName(const std::string& name) { state().sourceName = name; }
