/*
 * Turns the command line into an Options value and writes the --help and --version texts. One
 * table, built from MEROK_OPTIONS, serves both sides: parseOptions looks words up in it through
 * findOption, and usageText prints it row by row. Parsing runs left to right until a script word,
 * which takeScript keeps with the words after it, a help or version option, or the first error.
 * Errors are not printed here: fail returns them inside the Options.
 */
#include "shell/options.h"

#include <algorithm>
#include <string_view>

#include "merok_build.h"

namespace {

struct OptionInfo {
    OptionId id;
    std::string_view shortName;
    std::string_view longName;
    std::string_view argument;
    std::string_view help;
};

// The rows keep the order of MEROK_OPTIONS, and --help lists them in that order. A new row also
// needs a case in parseOptions: the switch has no default, so without one the option would be
// accepted and do nothing.
constexpr OptionInfo OPTION_TABLE[] = {
#define MEROK_OPTION_ROW(id, shortName, longName, argument, help) {OptionId::id, shortName, longName, argument, help},
    MEROK_OPTIONS(MEROK_OPTION_ROW)
#undef MEROK_OPTION_ROW
};

// The option a word names, with its value when written as --name=value.
const OptionInfo* findOption(std::string_view word, std::string_view& inlineValue) {
    std::string_view name = word;
    // Keeps a null data() unless the word holds an '='. parseOptions uses this to tell --format=,
    // whose value is present but empty, from --format, which must still take the next word.
    inlineValue = {};
    bool hasValue = false;
    if (word.starts_with("--")) {
        if (auto equals = word.find('='); equals != std::string_view::npos) {
            name = word.substr(0, equals);
            inlineValue = word.substr(equals + 1);
            hasValue = true;
        }
    }
    for (const OptionInfo& option : OPTION_TABLE) {
        if (name != option.shortName && name != option.longName) continue;
        // --help=x is not --help.
        if (hasValue && option.argument.empty()) return nullptr;
        return &option;
    }
    return nullptr;
}

Options fail(Options options, const std::string& message) {
    options.action = Options::Action::Fail;
    options.failure = "merok: " + message + " (see 'merok --help')";
    return options;
}

// What follows the script path belongs to the script, options or not.
void takeScript(Options& options, int at, int argc, const char* const* argv) {
    options.script = argv[at];
    for (int i = at + 1; i < argc; ++i) options.scriptArguments.emplace_back(argv[i]);
}

} // namespace

Options parseOptions(int argc, const char* const* argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            if (i + 1 < argc) takeScript(options, i + 1, argc, argv);
            break;
        }
        // "-" alone is standard input as a script, as `lua -` and `python3 -` read it.
        if (word.size() < 2 || word[0] != '-') {
            takeScript(options, i, argc, argv);
            break;
        }
        std::string_view value;
        const OptionInfo* option = findOption(word, value);
        if (option == nullptr) return fail(options, "unknown option '" + std::string(word) + "'");
        if (!option->argument.empty() && value.data() == nullptr) {
            if (i + 1 >= argc) return fail(options, "option '" + std::string(word) + "' needs " +
                                                        std::string(option->argument));
            // The next word is taken whatever it looks like: after -e, the word --check is code.
            // Advancing i keeps the loop from reading it again.
            value = argv[++i];
        }
        switch (option->id) {
        // Later words are not looked at: --help --bogus shows the help, while --bogus --help
        // fails.
        case OptionId::HELP: options.action = Options::Action::Help; return options;
        case OptionId::VERSION: options.action = Options::Action::Version; return options;
        case OptionId::EVAL: options.code.emplace_back(value); break;
        case OptionId::CHECK: options.check = true; break;
        case OptionId::FORMAT:
            if (value != "gnu") return fail(options, "unknown format '" + std::string(value) + "' (known: gnu)");
            options.gnuFormat = true;
            break;
        case OptionId::NO_COLOR: options.noColour = true; break;
        case OptionId::DUMP: options.dump = true; break;
        }
    }
    // Tested after the loop because the script or -e may follow --check. With both options given,
    // the message names --check.
    if ((options.check || options.dump) && options.wantsShell())
        return fail(options, std::string("option '") + (options.check ? "--check" : "--dump") +
                                 "' needs a script or -e CODE");
    return options;
}

std::string usageText() {
    std::string text =
        "usage: merok [options] [script [arguments...]]\n"
        "\n"
        "Without a script merok starts the interactive shell; with one it runs the\n"
        "script once and exits. A script named - is read from standard input.\n"
        "Arguments after the script are the script's own.\n"
        "\n"
        "Options:\n";
    for (const OptionInfo& option : OPTION_TABLE) {
        std::string names(option.shortName);
        if (!option.shortName.empty() && !option.longName.empty()) names += ", ";
        names += option.longName;
        // Shows the form to type: --format=gnu, but -e CODE where there is only a short name.
        if (!option.argument.empty()) names.append(option.longName.empty() ? " " : "=").append(option.argument);
        // With the indent of two, the help starts after 20 characters, in line with the rows
        // written by hand below. "-h, --help" has 10 characters and gets 8 spaces; names longer
        // than 16 still get two.
        names.resize(std::max<std::size_t>(names.size() + 2, 18), ' ');
        text.append("  ").append(names).append(option.help).append("\n");
    }
    text += "  --                end the options: the next word is the script\n"
            "\n"
            "Exit status: 0 when the run printed no error; 1 when it printed one, or the\n"
            "script cannot be opened; 2 for a bad command line or an interrupt (Ctrl+C).\n"
            "The shell's exit leaves with 0.\n"
            "\n"
            "Environment:\n"
            "  NO_COLOR          not empty: as --no-color\n"
            "  MEROK_POWER_PATH  folders searched for powers first, separated by ':'\n";
    return text;
}

std::string versionText() { return std::string("Merok ") + MEROK_VERSION; }
