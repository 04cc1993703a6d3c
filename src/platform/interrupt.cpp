/*
 * Defines the process-wide stop flag, lowered until a handler raises it.
 */
#include "platform/interrupt.h"

namespace platform {

volatile std::sig_atomic_t interruptRequested = 0;

} // namespace platform
