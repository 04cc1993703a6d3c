// Error catalogue and the three coloured reporters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

// X(name, number, title, hint): the one list of error codes.
#define MEROK_ERROR_CODES(X)                                                                      \
    X(UNDEFINED_VAR, 1, "UNDEFINED_VAR", "Check if the variable is declared")                     \
    X(UNINITIALIZED_VAR, 2, "Initialization Error", "Variable used before assignment")            \
    X(EMPTY_STACK, 3, "Stack Error", "Unexpected empty stack")                                    \
    X(DIVISION_BY_ZERO, 4, "Math Error", "Denominator cannot be zero")                            \
    X(FUNC_NOT_FOUND, 5, "Function Error", "Function not found")                                  \
    X(FIELD_NOT_FOUND, 6, "Field Error", "Field not found")                                       \
    X(CHAIN_NOT_FOUND, 7, "Chain Error", "Chain variable not found")                              \
    X(MEMORY_LIMIT, 8, "Memory Error", "Memory limit exceeded")                                   \
    X(MISSING_SEMICOLON, 9, "Syntax Error", "Add a ';' at the end of the statement")              \
    X(MISSING_PARENTHESES, 10, "Syntax Error", "Missing parentheses")                             \
    X(MISSING_OPERATOR, 11, "MISSING_OPERATOR", "Expected operator")                              \
    X(INVALID_SYNTAX, 12, "INVALID_SYNTAX", "Invalid syntax detected")                            \
    X(UNEXPECTED_TOKEN, 13, "Syntax Error", "Unexpected token")                                   \
    X(TYPE_MISMATCH, 14, "Type Error", "Ensure the data types are compatible")                    \
    X(INVALID_OPERATION, 15, "INVALID_OPERATION", "Operation not supported")                      \
    X(ALIAS_REQUIRED, 16, "ALIAS_REQUIRED", "Function is attached with alias \u2014 use alias.function()") \
    X(TIME_ERROR, 17, "TIME_ERROR", "Invalid time unit (use h, m, s)")                            \
    X(DATE_ERROR, 18, "DATE_ERROR", "Invalid date unit (use d, w, m, y)")                         \
    X(NETWORK_ERROR, 19, "Network Error", "Check the URL or your internet connection")            \
    X(FILE_ERROR, 20, "File Error", "Check the file path and write permissions")                  \
    X(NETWORK_INIT_ERROR, 21, "Network Error", "Could not initialize network handle")             \
    X(MATH_DOMAIN_ERROR, 22, "Math Domain Error", "Input is out of valid range for this function") \
    X(ZERO_DIVISOR, 23, "Math Error", "Cannot divide/modulo by zero")

enum ErrCode : int32_t {
#define MEROK_ERROR_ENUM(name, number, title, hint) name = number,
    MEROK_ERROR_CODES(MEROK_ERROR_ENUM)
#undef MEROK_ERROR_ENUM
};

struct ErrorInfo {
    ErrCode code;
    std::string_view title;
    std::string_view hint;
};

// The catalogue above as a constant table: nothing of it is built at start.
struct ErrorCatalogue {
    static constexpr ErrorInfo entries[] = {
#define MEROK_ERROR_ENTRY(name, number, title, hint) {name, title, hint},
        MEROK_ERROR_CODES(MEROK_ERROR_ENTRY)
#undef MEROK_ERROR_ENTRY
    };
    static constexpr std::size_t size() { return std::size(entries); }
    // The entry of code, or nullptr when the catalogue has none.
    static constexpr const ErrorInfo* find(int32_t code) {
        for (const ErrorInfo& entry : entries)
            if (entry.code == code) return &entry;
        return nullptr;
    }
    static constexpr std::size_t count(int32_t code) { return find(code) ? 1 : 0; }
    // The entry of a code the catalogue has (an empty one otherwise).
    static constexpr const ErrorInfo& at(int32_t code) {
        const ErrorInfo* entry = find(code);
        return entry ? *entry : none;
    }
    static constexpr ErrorInfo none{};
};
inline constexpr ErrorCatalogue errorDatabase{};

// The guarded-block state the run-time reporter consults. The reporter only
// needs these three fields of the machine, so it sees them through this base
// and the diagnostics layer stays free of the machine's header.
struct GuardState {
    bool inTry = false;        // a guarded block (when:) is active
    bool errorPending = false; // an error was recorded inside it and not yet handled
    int32_t errorCode = 0;     // ErrCode of that error (0 = none)
};

// The catalogue's text of a report: "TITLE: detail. (hint)", the hint in
// yellow; "Unknown Error occurred." for a code outside the catalogue.
class MerokError {
public:
    MerokError() = delete;

    static std::string getMessage(int32_t code, const std::string& detail);

    // The three tags a report line begins with.
    enum class Kind { Runtime, Syntax, Type };
};

// The reporter of a session (a file run or a shell session): every report
// line goes through it, to standard error, one coloured line each (line <= 0:
// no line part). It counts the errors it printed and knows the source being
// compiled for editors' reports. While the machine it watches is inside a
// guarded block, a run-time error is recorded for the block's handlers
// instead of printed.
class Reporter {
public:
    Reporter() = default;
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // The machine whose guarded blocks take this reporter's run-time errors.
    void watch(GuardState* machine) { watched = machine; }
    // Forgets machine if it is the one watched: a machine that is gone.
    void forget(const GuardState* machine) {
        if (watched == machine) watched = nullptr;
    }
    bool watches(const GuardState* machine) const { return watched == machine; }

    void runtime(int32_t code, int32_t line, const std::string& detail);
    // A run-time report printed whatever guarded block is active.
    void runtimeUnguarded(int32_t code, int32_t line, const std::string& detail);
    void syntax(int32_t code, int32_t line, const std::string& detail);
    void type(int32_t code, int32_t line, const std::string& detail);
    // A warning line: the orange "[MEROK-WARN]" tag and the text in cyan.
    void warning(const std::string& detail);
    // A report whose text is not taken from the catalogue: tag, " :: ", text.
    // Never trapped by a guarded block.
    void plain(MerokError::Kind kind, const std::string& text);

    // Error reports printed so far: what decides a script's exit status.
    // Information lines, hints and errors a guarded block caught do not count.
    int32_t errorCount() const { return errors; }

    // Editors' form, "FILE:LINE: error: message" without colour (no line:
    // "FILE: error: message"). FILE is the source being compiled; attached
    // and included files name themselves while they are (SourceNameScope).
    void useGnuFormat(bool on) { gnu = on; }
    const std::string& sourceName() const { return source; }
    void setSourceName(const std::string& name) { source = name; }

private:
    void print(MerokError::Kind kind, int32_t code, int32_t line, const std::string& detail);
    void printGnu(int32_t line, const std::string& text);

    GuardState* watched = nullptr;
    int32_t errors = 0;
    bool gnu = false;
    std::string source;
};

// Names the source being compiled in editors' reports for as long as it lives.
class SourceNameScope {
public:
    SourceNameScope(Reporter& reporter, const std::string& name) : reporter(reporter), saved(reporter.sourceName()) {
        reporter.setSourceName(name);
    }
    ~SourceNameScope() { reporter.setSourceName(saved); }
    SourceNameScope(const SourceNameScope&) = delete;
    SourceNameScope& operator=(const SourceNameScope&) = delete;

private:
    Reporter& reporter;
    std::string saved;
};
