// noinit: a module that is not a power, because it exports no merok_init.
// Loading it must be refused without calling anything in it.
#include "merok/power.h"

const char* merok_logic(const char* command, const char* argument) {
    (void)command;
    (void)argument;
    return "Name|noinit\n";
}
