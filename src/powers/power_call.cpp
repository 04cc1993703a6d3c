/*
 * Runs a power's function by name through guardPowerCall, or reports the name as not found.
 */
#include "powers/power_manager.h"
#include "vm/vm.h"

void MerokVM::executePowerCall(const std::string& name, int32_t line) {
    powerCallLine = line;
    PowerManager& powers = PowerManager::getInstance();
    if (PowerFunction fn = powers.findFunction(name)) {
        guardPowerCall(powers.powerOf(name), name + "()", line, [&] { fn(this); });
        return;
    }
    // "sqrt_2" (a CALL falling back to a power) is reported as "sqrt".
    std::string reported = name;
    auto underscore = name.rfind('_');
    // The cut needs digits alone after the last underscore, and at least one: "log_b" and "log_"
    // are reported whole.
    if (underscore != std::string::npos && underscore + 1 < name.size() &&
        name.find_first_not_of("0123456789", underscore + 1) == std::string::npos)
        reported = name.substr(0, underscore);
    MerokError::runtime(FUNC_NOT_FOUND, line, reported);
}
