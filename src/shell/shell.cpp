#include "shell/shell.h"

#include <csignal>
#include <unistd.h>

void signalHandler(int sig) {
    static const char message[] = "\n\033[31mExiting Merok...\033[0m\n";
    (void)!write(STDOUT_FILENO, message, sizeof(message) - 1);
    _exit(sig);
}
void installSignalHandler() { std::signal(SIGINT, signalHandler); }
void enableAnsi() {}
int runShell(MerokVM&, Compiler&) { return 0; }
