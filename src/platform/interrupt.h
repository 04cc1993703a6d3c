// Ctrl+C as a request to stop the work in progress rather than the process.
#pragma once
#include <csignal>

namespace platform {

// Raised by the interrupt handler while the work in progress may be stopped
// (a shell entry running); whatever can run for long tests it and ends early.
// Only the handler raises it; whoever started the work lowers it.
extern volatile std::sig_atomic_t interruptRequested;

inline bool interruptPending() { return interruptRequested != 0; }

} // namespace platform
