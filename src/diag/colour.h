// The colour and cursor sequences the interpreter writes, and the one switch
// that turns them all off (--no-color, NO_COLOR). Every writer of a sequence
// takes it from here, so with the switch off the text is the same byte for
// byte, only without the sequences.
#pragma once
#include <string_view>

// X(name, sequence)
#define MEROK_COLOURS(X)                                                                          \
    X(red, "\033[31m")                                                                            \
    X(green, "\033[32m")                                                                          \
    X(yellow, "\033[33m")                                                                         \
    X(blue, "\033[34m")                                                                           \
    X(magenta, "\033[35m")                                                                        \
    X(cyan, "\033[36m")                                                                           \
    X(orange, "\033[38;5;208m")                                                                   \
    X(bold, "\033[1m")                                                                            \
    X(reset, "\033[0m")                                                                           \
    X(clearScreen, "\033[2J\033[H")

namespace colour {

// On unless the command line or the environment asked for plain text. Not
// inline: a power resolves it from the executable and so follows the switch.
extern bool enabled;

// colour::red() and the rest: the sequence while colours are on, "" when off.
#define MEROK_COLOUR_FUNCTION(name, sequence)                                                     \
    inline std::string_view name() { return enabled ? std::string_view(sequence) : std::string_view(); }
MEROK_COLOURS(MEROK_COLOUR_FUNCTION)
#undef MEROK_COLOUR_FUNCTION

} // namespace colour
