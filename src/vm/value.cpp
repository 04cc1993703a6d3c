#include "vm/value.h"

std::string formatFloat(double d) { return std::to_string(d); }
std::string valueToString(const Value& v) { return v.strValue.str(); }
Value stringToValue(const std::string& s) { return Value::string(s); }
