/*
 * Derives the part of a chain name that toJson puts before row numbers.
 */
#include "builtins/chains.h"

#include "vm/vm.h"

std::string chainPrefix(const std::string& name) {
    auto colon = name.find(':');
    // "a:b:c" gives "a"; ":b" gives an empty prefix.
    return colon == std::string::npos ? name : name.substr(0, colon);
}

void MerokVM::chainStore(const std::string&, const std::vector<Value>&, const std::vector<std::string>&) {}
void MerokVM::chainPrint(const std::string&) {}
