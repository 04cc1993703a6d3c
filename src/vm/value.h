// Value: the one run-time datum of the language, and its text conversions.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vm/str.h"
#include "vm/value_type.h"

// Every payload field is kept separately: the language reads inactive payloads
// in places (NEG, ADD_TO_SLOT, the numeric fallbacks of comparisons and sums).
// A copy copies every field; a STORE into a slot copies only the active payload.
struct Value {
    ValueType type = ValueType::Integer;
    bool initialized = false;
    bool undefined = false; // an undefined marker: strValue holds the name it stands for
    bool isConst = false;   // on slots: declared with const
    int32_t logicValue = 0; // Boolean: 0 FALSE, 1 TRUE, 2 MAYBE
    int64_t intValue = 0;   // Integer; handle number of File
    double floatValue = 0.0;
    Str strValue; // String; address text of Pointer; name carried by a marker

    // Copies move the fields before strValue as one block of three words
    // (field by field the compiler copies them in six pieces), then the text.
    Value() = default;
    Value(const Value& other) noexcept : strValue(other.strValue) { copyScalars(other); }
    Value(Value&& other) noexcept : strValue(std::move(other.strValue)) { copyScalars(other); }
    Value& operator=(const Value& other) noexcept {
        copyScalars(other);
        strValue = other.strValue;
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        copyScalars(other);
        strValue = std::move(other.strValue);
        return *this;
    }
    ~Value() = default;

    // Sets initialized, the other flags kept, with one store of their word.
    void markInitialized() noexcept {
        uint32_t word;
        std::memcpy(&word, static_cast<const void*>(this), sizeof word);
        word = (word & ~0xFF00u) | 0x100u;
        std::memcpy(static_cast<void*>(this), &word, sizeof word);
    }

    // Makes the first two words those of a fresh defined Integer (flags,
    // logicValue 0, intValue number) with one store, for the same reason as
    // setFlags: a Value is copied by its first two words at once, and a copy
    // right after must find them in one store.
    void setPlainInteger(int64_t number) noexcept {
#if defined(__SSE2__)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<void*>(this)), _mm_set_epi64x(number, 0x100));
#else
        setFlags(ValueType::Integer, true, false, false);
        logicValue = 0;
        intValue = number;
#endif
    }

    // Sets type, initialized, undefined and isConst with one store of the
    // word they share: the machine's fast paths read them as one word, and a
    // read right after a store of the same word takes it straight from there
    // (after four byte stores it must wait for all of them).
    void setFlags(ValueType t, bool isInitialized, bool isUndefined, bool constant) noexcept {
        const uint32_t word = static_cast<uint32_t>(static_cast<uint8_t>(t)) | (uint32_t{isInitialized} << 8) |
                              (uint32_t{isUndefined} << 16) | (uint32_t{constant} << 24);
        std::memcpy(static_cast<void*>(this), &word, sizeof word);
    }

    static Value integer(int64_t v) {
        Value r;
        r.initialized = true;
        r.intValue = v;
        return r;
    }
    static Value string(Str s) {
        Value r;
        r.type = ValueType::String;
        r.initialized = true;
        r.strValue = std::move(s);
        return r;
    }
    static Value floating(double d) {
        Value r;
        r.type = ValueType::Float;
        r.initialized = true;
        r.floatValue = d;
        return r;
    }
    static Value boolean(int32_t logic) {
        Value r;
        r.type = ValueType::Boolean;
        r.initialized = true;
        r.logicValue = logic;
        return r;
    }
    // The undefined marker: Integer, not initialised, every payload zero.
    static Value marker(Str name = Str()) {
        Value r;
        r.undefined = true;
        r.strValue = std::move(name);
        return r;
    }

private:
    void copyScalars(const Value& other) noexcept {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), SCALAR_BYTES);
    }
    static constexpr std::size_t SCALAR_BYTES = 24; // type ... floatValue
};
static_assert(offsetof(Value, strValue) == 24 && offsetof(Value, floatValue) == 16);
static_assert(offsetof(Value, type) == 0 && offsetof(Value, initialized) == 1 && offsetof(Value, undefined) == 2 &&
                  offsetof(Value, isConst) == 3 && sizeof(ValueType) == 1 && std::endian::native == std::endian::little,
              "setFlags writes the four flags as one little-endian word");

static_assert(sizeof(Value) == 32, "a Value is four words: flags and logicValue, intValue, floatValue, strValue");

// "%f", then trailing zeros and a trailing point removed: 2.0 -> "2", 0.5 -> "0.5".
std::string formatFloat(double d);
// Appends number in decimal.
void appendDecimal(std::string& out, int64_t number);
// The word of a logic value: 1 TRUE, 2 MAYBE, 0 FALSE. Any other number (a
// power may make one) reads as `otherwise`.
const char* logicWord(int32_t logic, const char* otherwise);
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The text form of any value (file operations and built-ins).
std::string valueToString(const Value& v);
// The typed reading of a text: booleans, integers, floats, else the text itself.
Value stringToValue(const std::string& s);
