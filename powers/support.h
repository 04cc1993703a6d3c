// What the standard powers share: fixed-count registration, arguments in
// source order, argument checks that report at the call's line, and a guard
// that keeps a host failure (out of memory) inside the call.
#pragma once
#include <array>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "merok/power.h"

namespace support {

// Results larger than this are refused instead of exhausting memory.
constexpr std::size_t MAX_RESULT_BYTES = 64u * 1024u * 1024u;

// The N arguments of a call, in the order they were written.
template <std::size_t N>
std::array<Value, N> takeArguments(MerokVM* vm) {
    std::array<Value, N> values;
    for (std::size_t i = N; i-- > 0;) values[i] = merok::pop(vm);
    return values;
}

// Reports "fn(): detail" at the call's line and gives the call an undefined result.
inline void fail(MerokVM* vm, int32_t code, const char* fn, const std::string& detail) {
    merok::reportError(vm, code, std::string(fn) + "(): " + detail);
    merok::push(vm, merok::makeUndefined());
}

// A value as a message shows it: texts in quotes.
inline std::string shown(const Value& v) {
    if (merok::typeOf(v) == ValueType::String) return "\"" + std::string(merok::textOf(v)) + "\"";
    return merok::toText(v);
}

// An undefined argument was reported where it arose: the call only passes
// the missing value on.
template <std::size_t N>
bool passesUndefined(MerokVM* vm, const std::array<Value, N>& values) {
    for (const Value& v : values) {
        if (merok::isUndefined(v)) {
            merok::push(vm, merok::makeUndefined());
            return true;
        }
    }
    return false;
}

inline bool isInteger(const Value& v) {
    return !merok::isUndefined(v) && merok::typeOf(v) == ValueType::Integer;
}
inline bool isText(const Value& v) { return !merok::isUndefined(v) && merok::typeOf(v) == ValueType::String; }

// Each check reports TYPE_MISMATCH and pushes the undefined result when the
// value is not of the kind named; the caller then returns.
inline bool needNumber(MerokVM* vm, const char* fn, const Value& v) {
    if (merok::isNumber(v)) return true;
    fail(vm, TYPE_MISMATCH, fn, shown(v) + " is not a number");
    return false;
}
inline bool needInteger(MerokVM* vm, const char* fn, const Value& v) {
    if (isInteger(v)) return true;
    fail(vm, TYPE_MISMATCH, fn, shown(v) + " is not an integer");
    return false;
}
inline bool needText(MerokVM* vm, const char* fn, const Value& v) {
    if (isText(v)) return true;
    fail(vm, TYPE_MISMATCH, fn, shown(v) + " is not a text");
    return false;
}
inline bool fitsResult(MerokVM* vm, const char* fn, std::size_t bytes) {
    if (bytes <= MAX_RESULT_BYTES) return true;
    fail(vm, INVALID_OPERATION, fn, "the result would be longer than 64 MiB");
    return false;
}

inline void pushText(MerokVM* vm, std::string text) { merok::push(vm, merok::makeText(std::move(text))); }

// A name a script can write as a chain: a letter or _ first, then letters, digits, _.
inline bool isChainName(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// A power function with the out-of-memory guard around it: a host failure
// ends the call with a report, never the interpreter.
template <PowerFunction F>
void guarded(MerokVM* vm) {
    try {
        F(vm);
    } catch (const std::exception&) {
        merok::reportError(vm, INVALID_OPERATION, " Out of memory");
        merok::push(vm, merok::makeUndefined());
    }
}

// Registers F as name_count: calls of name with exactly count arguments reach it.
template <PowerFunction F>
void add(RegisterFn registerFunction, const char* name, int count) {
    registerFunction((std::string(name) + "_" + std::to_string(count)).c_str(), guarded<F>);
}

// Registers Variadic<N> as name_N for every N in [First, First + sizeof...(I)).
template <template <std::size_t> class Variadic, std::size_t First, std::size_t... I>
void addCounts(RegisterFn registerFunction, const char* name, std::index_sequence<I...>) {
    (add<Variadic<First + I>::call>(registerFunction, name, static_cast<int>(First + I)), ...);
}

} // namespace support
