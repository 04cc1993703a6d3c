// The command line: options first, then the script (a path, or - for
// standard input), then the script's own arguments.
#pragma once
#include <string>
#include <vector>

// X(id, short name, long name, argument, help). The one list of options: the
// parser looks names up in it and --help is written from it.
#define MEROK_OPTIONS(X)                                                                          \
    X(HELP, "-h", "--help", "", "show this help and exit")                                        \
    X(VERSION, "-v", "--version", "", "print the version and exit")                               \
    X(EVAL, "-e", "", "CODE", "run CODE as a script and exit (repeatable: one session)") \
    X(CHECK, "", "--check", "", "only lex, parse and compile, and print the diagnostics") \
    X(FORMAT, "", "--format", "gnu", "diagnostics as FILE:LINE: error: TEXT, plain, for editors") \
    X(NO_COLOR, "", "--no-color", "", "write no colour or cursor sequences (as NO_COLOR does)") \
    X(DUMP, "", "--dump", "", "list the instructions the script compiles to; run nothing")

enum class OptionId {
#define MEROK_OPTION_ENUM(id, shortName, longName, argument, help) id,
    MEROK_OPTIONS(MEROK_OPTION_ENUM)
#undef MEROK_OPTION_ENUM
};

struct Options {
    enum class Action { Run, Help, Version, Fail };
    Action action = Action::Run;
    std::string failure;                      // Fail: the one-line message
    std::vector<std::string> code;            // -e CODE, in order
    std::string script;                       // path, "-" for standard input, "" for none
    std::vector<std::string> scriptArguments; // what follows the script
    bool check = false;
    bool dump = false; // --dump: the compiled instruction list instead of a run
    bool gnuFormat = false;
    bool noColour = false;

    // The shell runs when there is nothing else to run.
    bool wantsShell() const { return code.empty() && script.empty(); }
};

Options parseOptions(int argc, const char* const* argv);

// The --help text, ending in a line feed.
std::string usageText();
// "Merok " and the version.
std::string versionText();
