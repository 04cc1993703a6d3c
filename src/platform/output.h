// Standard output's buffer. Output collects in one block that is written when
// full, at every line end while standard output is a terminal (a long script
// shows its lines as they come), on flush, and from the interrupt and
// termination handlers, so that what a script printed before it was stopped
// is not lost.
#pragma once

namespace platform {

// Points std::cout at the buffer; called once at start-up.
void installOutputBuffer();
// Writes what is pending with write(2) alone: safe in a signal handler,
// which then ends the process.
void writePendingOutput();

} // namespace platform
