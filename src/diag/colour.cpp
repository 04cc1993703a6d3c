#include "diag/colour.h"

namespace colour {

bool enabled = true;

} // namespace colour
