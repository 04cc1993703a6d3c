#include "vm/value.h"

#include <charconv>
#include <cstdio>
#include <system_error>

std::string formatFloat(double d) {
    // "%f" of the largest double needs 309 integer digits, the sign, the point
    // and six decimals; 400 bytes always suffice.
    char buffer[400];
    int length = std::snprintf(buffer, sizeof buffer, "%f", d);
    if (length < 0) return "0";
    std::string text(buffer, static_cast<size_t>(length) < sizeof buffer ? length : sizeof buffer - 1);
    // Only a text with a point has fractional zeros to drop ("inf" and "nan" have none).
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string valueToString(const Value& v) {
    switch (v.type) {
    case ValueType::String:
    case ValueType::Pointer: return v.strValue.str();
    case ValueType::Float: return formatFloat(v.floatValue);
    case ValueType::Boolean: return logicWord(v.logicValue, "MAYBE");
    case ValueType::File: return "<file:" + std::to_string(v.intValue) + ">";
    case ValueType::Integer:
    default: return std::to_string(v.intValue);
    }
}

namespace {


// A digit (or "-" and a digit) first, then digits with at most one point.
bool isNumericText(const std::string& s, bool& hasPoint) {
    hasPoint = false;
    size_t start = (s[0] == '-') ? 1 : 0;
    if (start >= s.size() || !isDigit(s[start])) return false;
    for (size_t i = start + 1; i < s.size(); ++i) {
        if (isDigit(s[i])) continue;
        if (s[i] != '.' || hasPoint) return false;
        hasPoint = true;
    }
    return true;
}

} // namespace

Value stringToValue(const std::string& s) {
    if (s == "TRUE" || s == "true") return Value::boolean(1);
    if (s == "FALSE" || s == "false") return Value::boolean(0);
    if (s == "MAYBE") return Value::boolean(2);
    if (s.empty()) return Value::string(Str());

    bool hasPoint = false;
    if (!isNumericText(s, hasPoint)) return Value::string(s);

    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (!hasPoint) {
        int64_t value = 0;
        if (std::from_chars(first, last, value).ec != std::errc()) return Value::string(s);
        return Value::integer(value);
    }
    // A text ending in its point ("3.") reads as the digits before it.
    if (s.back() == '.') --last;
    double value = 0.0;
    if (std::from_chars(first, last, value, std::chars_format::fixed).ec != std::errc())
        return Value::string(s);
    return Value::floating(value);
}

void appendDecimal(std::string& out, int64_t number) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

const char* logicWord(int32_t logic, const char* otherwise) {
    switch (logic) {
    case 0: return "FALSE";
    case 1: return "TRUE";
    case 2: return "MAYBE";
    default: return otherwise;
    }
}
