#include "diag/error.h"

#include <iostream>

#include "diag/colour.h"

namespace {

constexpr const char* TAGS[] = {"[MEROK-RUN-ERR]", "[MEROK-SYN-ERR]", "[MEROK-TYPE-ERR]"};

void emit(const std::string& out) {
    std::cerr << out;
    std::cerr.flush();
}

// The message of an editors' report: the detail without the blanks around it
// that the coloured line relies on, left out when there is none.
std::string plainMessage(int32_t code, const std::string& detail) {
    const ErrorInfo* info = errorDatabase.find(code);
    if (!info) return "Unknown Error occurred.";
    std::string out(info->title);
    const auto first = detail.find_first_not_of(' ');
    if (first != std::string::npos) out.append(": ").append(detail, first, detail.find_last_not_of(' ') + 1 - first);
    out.append(" (").append(info->hint).append(")");
    return out;
}

} // namespace

std::string MerokError::getMessage(int32_t code, const std::string& detail) {
    const ErrorInfo* info = errorDatabase.find(code);
    if (!info) return "Unknown Error occurred.";
    std::string out(info->title);
    out.append(": ").append(detail).append(". ");
    out.append(colour::yellow()).append("(").append(info->hint).append(")").append(colour::reset());
    return out;
}

// "FILE:LINE: error: text", the form editors and build tools read.
void Reporter::printGnu(int32_t line, const std::string& text) {
    std::string out = source;
    if (line > 0) out.append(":").append(std::to_string(line));
    out += ": error: ";
    out += text;
    out += '\n';
    emit(out);
}

// One diagnostic line: tag, optional line part, message; flushed at once so
// that it interleaves correctly with program output on a terminal.
void Reporter::print(MerokError::Kind kind, int32_t code, int32_t line, const std::string& detail) {
    ++errors;
    if (gnu) {
        printGnu(line, plainMessage(code, detail));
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

void Reporter::runtime(int32_t code, int32_t line, const std::string& detail) {
    // Inside a guarded block the error belongs to the block's handlers.
    if (watched && watched->inTry) {
        watched->errorPending = true;
        watched->errorCode = code;
        return;
    }
    runtimeUnguarded(code, line, detail);
}

void Reporter::runtimeUnguarded(int32_t code, int32_t line, const std::string& detail) {
    print(MerokError::Kind::Runtime, code, line, detail);
}

void Reporter::syntax(int32_t code, int32_t line, const std::string& detail) {
    print(MerokError::Kind::Syntax, code, line, detail);
}

void Reporter::type(int32_t code, int32_t line, const std::string& detail) {
    print(MerokError::Kind::Type, code, line, detail);
}

void Reporter::warning(const std::string& detail) {
    std::string out;
    out.append(colour::orange()).append("[MEROK-WARN]").append(colour::reset()).append(" :: ");
    out.append(colour::cyan()).append(detail).append(colour::reset()).append("\n");
    emit(out);
}

void Reporter::plain(MerokError::Kind kind, const std::string& text) {
    ++errors;
    if (gnu) {
        printGnu(0, text);
        return;
    }
    std::string out;
    out.append(colour::red()).append(TAGS[static_cast<int>(kind)]).append(colour::reset());
    out.append(" :: ").append(text).append("\n");
    emit(out);
}
