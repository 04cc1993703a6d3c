// text: functions over texts. Positions and lengths count characters of
// UTF-8 text (a byte that does not begin a well-formed sequence counts as one
// character), from 1 as chain elements do. Every function takes a fixed number
// of arguments (registered as name_N).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support.h"

namespace {

using support::fail;
using support::needInteger;
using support::needText;
using support::passesUndefined;
using support::pushText;
using support::takeArguments;

// ---- UTF-8.

// Bytes of the character that begins at text[i] (1 for a malformed one).
std::size_t characterLength(std::string_view text, std::size_t i) {
    // The cast matters because plain char may be signed; a byte such as 0xC3 could then be
    // negative, and the shifts and comparisons below would go wrong.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // The high bits of the lead byte give the length: 110xxxxx means 2, 1110xxxx means 3, 11110xxx
    // means 4. A stray continuation byte (10xxxxxx) matches none of them and counts as 1, so the
    // result is at least 1 and loops that step by it always move on.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text falls back to 1 as well, which keeps the loop
    // below from reading past the text.
    if (length == 1 || i + length > text.size()) return 1;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 1;
    return length;
}

// Byte offsets where each character begins, and the text's size at the end.
std::vector<std::size_t> characterStarts(std::string_view text) {
    // Character k covers the bytes from starts[k] up to starts[k + 1]; the extra entry at the end
    // makes that hold for the last character too. The vector therefore has one entry more than
    // there are characters: an empty text gives {0}, and "a" followed by a two-byte character
    // gives {0, 1, 3}.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); i += characterLength(text, i)) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

// Walks the text in the same steps as characterStarts but builds no vector, for use where just the
// number is needed.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += characterLength(text, i)) ++count;
    return count;
}

// Expects exactly one character as characterLength cut it. Each continuation byte adds its low six
// bits: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9. A single byte comes back as it is, so a
// malformed one has to be kept away by the caller.
uint32_t decode(std::string_view c) {
    auto b = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(c[k])); };
    switch (c.size()) {
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default: return b(0);
    }
}

// There is no four-byte form here, so cp must stay below 0x10000; withCase ensures this by passing
// on characters of at most three bytes. For example, 0xC9 becomes 0xC0 | 3 and 0x80 | 9, the bytes
// 0xC3 0x89.
void encode(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Case pairs that differ by a fixed offset: ASCII, Latin-1, Greek, Cyrillic.
struct CaseRange {
    // Both ends are inclusive and describe the lower-case side; changeCase derives the upper-case
    // side by adding toUpper to them.
    uint32_t lowFirst, lowLast;
    int32_t toUpper; // added to a lower-case letter
    uint32_t except; // a code point inside the range that has no pair (0: none)
};
// The exceptions are 0xF7, the division sign among the Latin-1 letters, and 0x3C2, the final
// sigma, whose shifted value 0x3A2 is no letter. No two ranges overlap on the lower-case side or
// on the upper-case side, so the order of the entries does not matter; a new entry should keep it
// that way.
constexpr CaseRange CASE_RANGES[] = {
    {'a', 'z', -32, 0},       {0xE0, 0xFE, -32, 0xF7},   {0x3B1, 0x3C9, -32, 0x3C2},
    {0x430, 0x44F, -32, 0},   {0x450, 0x45F, -80, 0},
};

// The first matching range decides, so a code point is shifted once at most: 0xE9 becomes 0xC9 on
// the way up. One that has no pair, or already has the wanted case, comes back unchanged.
uint32_t changeCase(uint32_t cp, bool toUpper) {
    for (const CaseRange& r : CASE_RANGES) {
        if (toUpper && cp >= r.lowFirst && cp <= r.lowLast && cp != r.except)
            return static_cast<uint32_t>(static_cast<int32_t>(cp) + r.toUpper);
        // For the way down the range is moved to its upper-case side first: 0xE0 .. 0xFE without
        // 0xF7 turns into 0xC0 .. 0xDE without 0xD7, the multiplication sign. An exception of 0 is
        // kept at 0, because shifting it would wrap around to a huge number.
        uint32_t upFirst = static_cast<uint32_t>(static_cast<int32_t>(r.lowFirst) + r.toUpper);
        uint32_t upLast = static_cast<uint32_t>(static_cast<int32_t>(r.lowLast) + r.toUpper);
        uint32_t upExcept = r.except ? static_cast<uint32_t>(static_cast<int32_t>(r.except) + r.toUpper) : 0;
        if (!toUpper && cp >= upFirst && cp <= upLast && cp != upExcept)
            return static_cast<uint32_t>(static_cast<int32_t>(cp) - r.toUpper);
    }
    return cp;
}

std::string withCase(std::string_view text, bool toUpper) {
    std::string out;
    // Both letters of a pair take the same number of bytes in UTF-8, so the size of the input is
    // room enough.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A single byte of 0x80 or more is malformed and has to reach the copying branch below. If
        // it were decoded, a lone 0xE9 would pass for a code point and come out as two bytes.
        std::size_t n = characterLength(text, i);
        std::string_view c = text.substr(i, n);
        // Only characters of up to three bytes have pairs here.
        if (n <= 3 && (n > 1 || static_cast<unsigned char>(c[0]) < 0x80))
            encode(changeCase(decode(c), toUpper), out);
        else
            out += c;
        i += n;
    }
    return out;
}

std::string counted(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The range from '\t' to '\r' is the codes 9 to 13: tab, line feed, vertical tab, form feed and
// carriage return. The bytes of a multi-byte character are never in it, so trimming cannot cut
// into one.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ---- One text in, one result out.
template <void (*F)(MerokVM*, std::string_view), const char* Name>
void oneText(MerokVM* vm) {
    auto [s] = takeArguments<1>(vm);
    // Undefined is answered with undefined before the type check, so it does not count as a wrong
    // type and F does not have to deal with it.
    if (merok::isUndefined(s)) return merok::push(vm, merok::makeUndefined());
    if (!needText(vm, Name, s)) return;
    F(vm, merok::textOf(s));
}

void textLength(MerokVM* vm, std::string_view s) {
    merok::push(vm, merok::makeInteger(static_cast<int64_t>(characterCount(s))));
}
// Differs from textLength as soon as a character takes several bytes: 0xC3 0xA9 has a length of 1
// there and 2 here.
void byteLength(MerokVM* vm, std::string_view s) {
    merok::push(vm, merok::makeInteger(static_cast<int64_t>(s.size())));
}
void upper(MerokVM* vm, std::string_view s) { pushText(vm, withCase(s, true)); }
void lower(MerokVM* vm, std::string_view s) { pushText(vm, withCase(s, false)); }

// Narrows the view and copies nothing, so the result is valid just as long as the bytes behind s.
// A text of blanks alone ends up empty; the empty() tests come first because front() and back()
// need a character.
std::string_view trimmed(std::string_view s, bool left, bool right) {
    while (left && !s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (right && !s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}
void trim(MerokVM* vm, std::string_view s) { pushText(vm, std::string(trimmed(s, true, true))); }
void ltrim(MerokVM* vm, std::string_view s) { pushText(vm, std::string(trimmed(s, true, false))); }
void rtrim(MerokVM* vm, std::string_view s) { pushText(vm, std::string(trimmed(s, false, true))); }

void textReverse(MerokVM* vm, std::string_view s) {
    std::vector<std::size_t> starts = characterStarts(s);
    std::string out;
    out.reserve(s.size());
    // starts.size() - 1 is the number of characters, and the test lowers k before the body runs,
    // so k goes from the last character down to 0. An empty text has no turn at all. The bytes
    // inside each character keep their order, which reversing byte by byte would destroy.
    for (std::size_t k = starts.size() - 1; k-- > 0;) out += s.substr(starts[k], starts[k + 1] - starts[k]);
    pushText(vm, std::move(out));
}

// A decimal number: optional sign, digits with an optional fraction, an
// optional exponent; blanks around it are allowed. Integers that do not fit
// in 64 bits are read as Floats.
void toNumber(MerokVM* vm, std::string_view text) {
    // The scan below checks the whole form before std::from_chars sees the text, so words such as
    // "inf" or "nan", which from_chars would accept for a double, are refused.
    std::string_view s = trimmed(text, true, true);
    std::size_t i = 0;
    // Moves i past a run of digits and returns its length, so that 0 tells the caller that digits
    // were missing.
    auto digits = [&] {
        std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t whole = digits(), fraction = 0;
    bool isFloat = false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digits();
        isFloat = true;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, a lone "." does not.
    bool wellFormed = whole + fraction > 0;
    if (wellFormed && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        // An exponent sign without digits, as in "1e" or "1e+", makes the whole text malformed.
        wellFormed = digits() > 0;
        isFloat = true;
    }
    if (!wellFormed || i != s.size())
        return fail(vm, TYPE_MISMATCH, "tonumber", support::shown(merok::makeText(std::string(text))) + " is not a number");
    // std::from_chars takes a leading minus but no plus, so the plus is dropped. s[0] exists here,
    // because a well-formed number has at least one digit.
    std::string_view body = s[0] == '+' ? s.substr(1) : s;
    if (!isFloat) {
        int64_t value = 0;
        auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
        // When the value does not fit, control falls through to the Float reading below:
        // "9223372036854775807" is still an Integer, "9223372036854775808" becomes a Float.
        if (ec == std::errc() && end == body.data() + body.size()) return merok::push(vm, merok::makeInteger(value));
    }
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc()) return fail(vm, TYPE_MISMATCH, "tonumber", "\"" + std::string(text) + "\" is out of range");
    merok::push(vm, merok::makeFloat(value));
}

// These are named arrays because a string literal cannot be a template argument, and oneText takes
// its name as one.
constexpr char TEXTLEN[] = "textlen", BYTELEN[] = "bytelen", UPPER[] = "upper", LOWER[] = "lower",
               TRIM[] = "trim", LTRIM[] = "ltrim", RTRIM[] = "rtrim", TEXTREV[] = "textrev", TONUMBER[] = "tonumber";

// totext(v): any value as text (a number stays itself only as text).
void toText(MerokVM* vm) {
    auto [v] = takeArguments<1>(vm);
    if (merok::isUndefined(v)) return merok::push(vm, merok::makeUndefined());
    pushText(vm, merok::toText(v));
}

// ---- Positions.

// substr(s, start, count): count characters from position start; fewer at
// the end of the text, none past it.
void substrFrom(MerokVM* vm, const Value& s, const Value& start, const Value* count) {
    if (!needText(vm, "substr", s) || !needInteger(vm, "substr", start)) return;
    if (count && !needInteger(vm, "substr", *count)) return;
    int64_t first = merok::integerOf(start);
    // Without a count the largest possible one stands for "to the end"; the clamping below cuts it
    // to what is there.
    int64_t n = count ? merok::integerOf(*count) : INT64_MAX;
    if (first < 1) return fail(vm, INVALID_OPERATION, "substr", "the start " + std::to_string(first) + " is below 1");
    if (n < 0) return fail(vm, INVALID_OPERATION, "substr", "the count " + std::to_string(n) + " is below 0");
    std::string_view text = merok::textOf(s);
    std::vector<std::size_t> starts = characterStarts(text);
    uint64_t characters = starts.size() - 1;
    uint64_t from = static_cast<uint64_t>(first) - 1;
    if (from >= characters) return pushText(vm, "");
    // Comparing n with what is left, instead of adding first, avoids an overflow when n is huge.
    // With "abcde", start 4 and count 9, from is 3 and 2 characters are left, so to becomes 5 and
    // the result is "de". The end entry of starts makes starts[5] valid.
    uint64_t to = static_cast<uint64_t>(n) > characters - from ? characters : from + static_cast<uint64_t>(n);
    pushText(vm, std::string(text.substr(starts[from], starts[to] - starts[from])));
}
void substr2(MerokVM* vm) {
    auto [s, start] = takeArguments<2>(vm);
    if (passesUndefined<2>(vm, {s, start})) return;
    substrFrom(vm, s, start, nullptr);
}
void substr3(MerokVM* vm) {
    auto [s, start, count] = takeArguments<3>(vm);
    if (passesUndefined<3>(vm, {s, start, count})) return;
    substrFrom(vm, s, start, &count);
}

// find(s, part, from): the character position of the first occurrence of
// part at or after position from, or 0.
void findFrom(MerokVM* vm, const Value& s, const Value& part, int64_t from) {
    if (!needText(vm, "find", s) || !needText(vm, "find", part)) return;
    if (from < 1) return fail(vm, INVALID_OPERATION, "find", "the start " + std::to_string(from) + " is below 1");
    std::string_view text = merok::textOf(s);
    std::vector<std::size_t> starts = characterStarts(text);
    // The position just behind the last character is still allowed, as starts has an entry for it.
    // An empty part is found there: in "abc" from position 4 the result is 4, from 5 it is 0.
    if (static_cast<uint64_t>(from) > starts.size()) return merok::push(vm, merok::makeInteger(0));
    // Only a match that begins where a character begins counts.
    for (std::size_t at = text.find(merok::textOf(part), starts[static_cast<std::size_t>(from) - 1]);
         at != std::string_view::npos; at = text.find(merok::textOf(part), at + 1)) {
        // starts is in ascending order, which the binary search needs. A hit in the middle of a
        // character, possible when part begins with a continuation byte, is skipped and the search
        // goes on one byte later. The index found is 0-based, hence the + 1 in the result.
        auto k = std::lower_bound(starts.begin(), starts.end(), at);
        if (k != starts.end() && *k == at)
            return merok::push(vm, merok::makeInteger(static_cast<int64_t>(k - starts.begin()) + 1));
    }
    merok::push(vm, merok::makeInteger(0));
}
void find2(MerokVM* vm) {
    auto [s, part] = takeArguments<2>(vm);
    if (passesUndefined<2>(vm, {s, part})) return;
    findFrom(vm, s, part, 1);
}
void find3(MerokVM* vm) {
    auto [s, part, from] = takeArguments<3>(vm);
    if (passesUndefined<3>(vm, {s, part, from})) return;
    if (!needInteger(vm, "find", from)) return;
    findFrom(vm, s, part, merok::integerOf(from));
}

// ---- Building texts.

// replace(s, old, new): every occurrence, left to right; an empty old
// matches nothing.
void replace(MerokVM* vm) {
    auto [s, from, to] = takeArguments<3>(vm);
    if (passesUndefined<3>(vm, {s, from, to})) return;
    if (!needText(vm, "replace", s) || !needText(vm, "replace", from) || !needText(vm, "replace", to)) return;
    std::string_view text = merok::textOf(s), old = merok::textOf(from), with = merok::textOf(to);
    // Must come before the loops: an empty old would be found again at the same place, and they
    // would never end.
    if (old.empty()) return merok::push(vm, s);
    // The first pass only counts, so that the size of the result is checked before anything is
    // built. Matches do not overlap: "aaa" holds "aa" once. With "aXbX", X and "yyy" the size is 4
    // + 2 * (3 - 1) = 8. A replacement no longer than old cannot make the text grow and needs no
    // check.
    std::size_t matches = 0;
    for (std::size_t at = text.find(old); at != std::string_view::npos; at = text.find(old, at + old.size())) ++matches;
    if (with.size() > old.size() &&
        !support::fitsResult(vm, "replace", text.size() + matches * (with.size() - old.size())))
        return;
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = text.find(old); at != std::string_view::npos; at = text.find(old, done)) {
        out += text.substr(done, at - done);
        out += with;
        done = at + old.size();
    }
    // The rest behind the last match; with no match at all, done is still 0 and this is the whole
    // text.
    out += text.substr(done);
    pushText(vm, std::move(out));
}

void textRepeat(MerokVM* vm) {
    auto [s, times] = takeArguments<2>(vm);
    if (passesUndefined<2>(vm, {s, times})) return;
    if (!needText(vm, "textrepeat", s) || !needInteger(vm, "textrepeat", times)) return;
    int64_t n = merok::integerOf(times);
    if (n < 0) return fail(vm, INVALID_OPERATION, "textrepeat", "the count " + std::to_string(n) + " is below 0");
    std::string_view text = merok::textOf(s);
    // Dividing the limit avoids the product of size and n, which could overflow. The empty text is
    // tested first because it would mean a division by zero.
    if (!text.empty() && static_cast<uint64_t>(n) > support::MAX_RESULT_BYTES / text.size()) {
        // Called for its report; SIZE_MAX takes the place of the real size, which may not fit in a
        // size_t.
        support::fitsResult(vm, "textrepeat", SIZE_MAX);
        return;
    }
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(n));
    // The test for an empty text ends the loop at once, however large n is.
    for (int64_t i = 0; i < n && !text.empty(); ++i) out += text;
    pushText(vm, std::move(out));
}

// One body serves both ends of the text. The comparison is by bytes, and an empty part gives true
// at either end.
template <bool AtStart>
void affix(MerokVM* vm) {
    const char* name = AtStart ? "startswith" : "endswith";
    auto [s, part] = takeArguments<2>(vm);
    if (passesUndefined<2>(vm, {s, part})) return;
    if (!needText(vm, name, s) || !needText(vm, name, part)) return;
    std::string_view text = merok::textOf(s), p = merok::textOf(part);
    merok::push(vm, merok::makeBoolean((AtStart ? text.starts_with(p) : text.ends_with(p)) ? 1 : 0));
}

// split(s, separator, chain): the pieces of s into the plain chain of that
// name (appended when it exists); the number of pieces is the result. An
// empty separator splits into characters; an empty text has no pieces.

void split(MerokVM* vm) {
    auto [s, sep, chain] = takeArguments<3>(vm);
    if (passesUndefined<3>(vm, {s, sep, chain})) return;
    if (!needText(vm, "split", s) || !needText(vm, "split", sep) || !needText(vm, "split", chain)) return;
    // The name is checked before any splitting, so a refused call stores nothing.
    if (!support::isChainName(merok::textOf(chain)))
        return fail(vm, INVALID_OPERATION, "split", support::shown(chain) + " is not a chain name");
    std::string_view text = merok::textOf(s), separator = merok::textOf(sep);
    std::vector<Value> pieces;
    if (separator.empty()) {
        for (std::size_t i = 0; i < text.size();) {
            std::size_t n = characterLength(text, i);
            pieces.push_back(merok::makeText(std::string(text.substr(i, n))));
            i += n;
        }
    } else if (!text.empty()) {
        std::size_t done = 0;
        for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, done)) {
            pieces.push_back(merok::makeText(std::string(text.substr(done, at - done))));
            done = at + separator.size();
        }
        // What follows the last separator is a piece too, even when it is empty. "a,,b" gives "a",
        // "" and "b"; "a," gives "a" and "". So k separators make k + 1 pieces.
        pieces.push_back(merok::makeText(std::string(text.substr(done))));
    }
    merok::storeChain(vm, std::string(merok::textOf(chain)), pieces, {});
    merok::push(vm, merok::makeInteger(static_cast<int64_t>(pieces.size())));
}

// format(pattern, v1, ...): each {} takes the next value as text; {{ and }}
// are braces. The number of {} must match the number of values.
template <std::size_t N>
struct Format {
    static void call(MerokVM* vm) {
        std::array<Value, N> values = takeArguments<N>(vm);
        if (passesUndefined<N>(vm, values)) return;
        if (!needText(vm, "format", values[0])) return;
        std::string_view pattern = merok::textOf(values[0]);
        std::string out;
        // values[0] is the pattern itself, so the values to insert begin at index 1.
        std::size_t next = 1, placeholders = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            char c = pattern[i];
            // The '\0' at the end of the pattern equals no brace, so a last '{' or '}' is copied
            // as it stands.
            char following = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
            if (c == '{' && following == '}') {
                ++placeholders;
                // A placeholder without a value is still counted but reads nothing, which keeps
                // next inside the array; the comparison after the loop then reports it.
                if (next < N) out += merok::toText(values[next++]);
                ++i;
            } else {
                out += c;
                // Skips the second brace of a pair. "{{}}" is read as "{{" and "}}" and gives "{}"
                // without counting a placeholder. A single brace that is part of neither form is
                // copied.
                if ((c == '{' || c == '}') && following == c) ++i;
            }
            // Checked at each step and not just at the end, so that many long values cannot pile
            // up far beyond the limit.
            if (out.size() > support::MAX_RESULT_BYTES) {
                support::fitsResult(vm, "format", out.size());
                return;
            }
        }
        if (placeholders != N - 1)
            return fail(vm, INVALID_OPERATION, "format",
                        counted(placeholders, "placeholder") + " for " + counted(N - 1, "value"));
        pushText(vm, std::move(out));
    }
};
constexpr std::size_t MAX_FORMAT_VALUES = 15;

} // namespace

void merok_init(RegisterFn registerFunction) {
    using support::add;
    // The name appears twice because oneText uses it in its messages and add uses it for the
    // registration.
    add<oneText<textLength, TEXTLEN>>(registerFunction, TEXTLEN, 1);
    add<oneText<byteLength, BYTELEN>>(registerFunction, BYTELEN, 1);
    add<oneText<upper, UPPER>>(registerFunction, UPPER, 1);
    add<oneText<lower, LOWER>>(registerFunction, LOWER, 1);
    add<oneText<trim, TRIM>>(registerFunction, TRIM, 1);
    add<oneText<ltrim, LTRIM>>(registerFunction, LTRIM, 1);
    add<oneText<rtrim, RTRIM>>(registerFunction, RTRIM, 1);
    add<substr2>(registerFunction, "substr", 2);
    add<substr3>(registerFunction, "substr", 3);
    add<find2>(registerFunction, "find", 2);
    add<find3>(registerFunction, "find", 3);
    add<replace>(registerFunction, "replace", 3);
    add<split>(registerFunction, "split", 3);
    add<textRepeat>(registerFunction, "textrepeat", 2);
    add<affix<true>>(registerFunction, "startswith", 2);
    add<affix<false>>(registerFunction, "endswith", 2);
    add<oneText<textReverse, TEXTREV>>(registerFunction, TEXTREV, 1);
    add<oneText<toNumber, TONUMBER>>(registerFunction, TONUMBER, 1);
    add<toText>(registerFunction, "totext", 1);
    // The counts start at 1 for the pattern alone; the further ones add up to MAX_FORMAT_VALUES
    // values.
    support::addCounts<Format, 1>(registerFunction, "format", std::make_index_sequence<MAX_FORMAT_VALUES + 1>());
}

// Answers just the "info" command. The result is a string literal, so it stays valid and must not
// be freed. A function added to merok_init needs its entry here by hand.
const char* merok_logic(const char* command, const char*) {
    if (std::string(command) != "info") return nullptr;
    return "Name|text\n"
           "Measure|textlen(s), bytelen(s)\n"
           "Case|upper(s), lower(s)\n"
           "Trim|trim(s), ltrim(s), rtrim(s)\n"
           "Parts|substr(s, start), substr(s, start, count), find(s, part), find(s, part, from), "
           "startswith(s, part), endswith(s, part), split(s, separator, chain)\n"
           "Build|replace(s, old, new), textrepeat(s, n), textrev(s), format(pattern, ...)\n"
           "Convert|tonumber(s), totext(v)\n"
           "Errors|TYPE_MISMATCH, INVALID_OPERATION\n";
}
