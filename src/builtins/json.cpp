#include "builtins/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "builtins/builtfun.h"
#include "lexer/utf8.h"
#include "vm/vm.h"

// The reader and the pretty printer are two small scanners with rules of their
// own (the reader flattens nested objects into keys, the pretty printer copies
// tokens as written); they share nothing with each other or with the writer
// but the notion of white space.

namespace {

// Objects and arrays nested deeper than this are not followed: every scanner
// here recurses once per level.
constexpr int MAX_JSON_DEPTH = 200;
// A nested object's members are stored under its key as a prefix, so a long
// key over many members would multiply into huge names; past this length the
// reader stops.
constexpr size_t MAX_KEY_PREFIX = 4096;

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An empty String that stands for a failed result.
Value stringMarker() {
    Value v;
    v.type = ValueType::String;
    v.undefined = true;
    return v;
}

// ---- Reading: parseJson(name, text) -----------------------------------------

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One object (or one array element) at a time: its flattened keys and their
// values, handed to chainStore as one record row. `stopped` is set at anything
// the reader cannot read (a value that is no string, word or number, a number
// that does not convert, nesting too deep); reading then ends, and the object
// in progress is dropped whole, as chainStore drops a row that does not fit.
struct JsonReader {
    explicit JsonReader(const std::string& source) : text(source) {}

    const std::string& text;
    size_t pos = 0;
    bool stopped = false;
    std::vector<std::string> keys;
    std::vector<Value> values;

    bool atEnd() const { return pos >= text.size(); }
    bool at(char c) const { return pos < text.size() && text[pos] == c; }
    void skip(size_t n) { pos = std::min(pos + n, text.size()); }
    void skipSpace() {
        while (pos < text.size() && isJsonSpace(text[pos])) ++pos;
    }

    // \uXXXX (a surrogate pair joined) as UTF-8; false, reading nothing, when
    // four hex digits do not follow. pos is on the 'u'.
    bool readUnicodeEscape(std::string& out) {
        auto unit = [this](size_t from) -> int32_t {
            if (from + 4 > text.size()) return -1;
            int32_t v = 0;
            for (size_t i = from; i < from + 4; ++i) {
                const int d = hexDigit(text[i]);
                if (d < 0) return -1;
                v = v * 16 + d;
            }
            return v;
        };
        const int32_t first = unit(pos + 1);
        if (first < 0) return false;
        pos += 5;
        uint32_t cp = static_cast<uint32_t>(first);
        if (cp >= 0xD800 && cp <= 0xDBFF && pos + 1 < text.size() && text[pos] == '\\' && text[pos + 1] == 'u') {
            const int32_t second = unit(pos + 2);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(second) - 0xDC00);
                pos += 6;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD; // a surrogate without its partner
        appendUtf8(out, cp);
        return true;
    }

    // The first character is taken as the opening quote whatever it is. A
    // backslash keeps the character after it as it is (\n is the letter n);
    // only \u escapes are decoded.
    std::string readString() {
        std::string out;
        if (atEnd()) return out;
        ++pos;
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '"') {
                ++pos;
                break;
            }
            if (c == '\\') {
                ++pos;
                if (atEnd()) break;
                if (text[pos] == 'u' && readUnicodeEscape(out)) continue;
                out += text[pos++];
                continue;
            }
            out += c;
            ++pos;
        }
        return out;
    }

    // An optional minus, then digits and points, then an optional exponent.
    // A point or an exponent makes a Float.
    bool readNumber(Value& out) {
        const size_t start = pos;
        if (at('-')) ++pos;
        bool isFloat = false;
        while (pos < text.size() && (isDigit(text[pos]) || text[pos] == '.')) {
            if (text[pos] == '.') isFloat = true;
            ++pos;
        }
        if (at('e') || at('E')) {
            size_t p = pos + 1;
            if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
            if (p < text.size() && isDigit(text[p])) {
                while (p < text.size() && isDigit(text[p])) ++p;
                pos = p;
                isFloat = true;
            }
        }
        const std::string number = text.substr(start, pos - start);
        if (isFloat) {
            // Like the language's own decimal conversion, the longest number at
            // the start counts (1.2.3 reads as 1.2). Too small a number reads
            // as what the double holds; too large a one does not convert.
            char* end = nullptr;
            const double d = std::strtod(number.c_str(), &end);
            if (end == number.c_str() || std::isinf(d)) return false;
            out = Value::floating(d);
            return true;
        }
        int64_t n = 0;
        const char* first = number.data();
        const char* last = first + number.size();
        auto [ptr, ec] = std::from_chars(first, last, n);
        if (ec != std::errc() || ptr != last) return false;
        out = Value::integer(n);
        return true;
    }

    bool readValue(Value& out) {
        skipSpace();
        if (atEnd()) return false;
        switch (text[pos]) {
        case '"': out = Value::string(readString()); return true;
        case 't':
        case 'f':
            // Anything starting with t or f that is not exactly true is FALSE
            // and takes the length of false.
            if (text.compare(pos, 4, "true") == 0) {
                out = Value::boolean(1);
                skip(4);
            } else {
                out = Value::boolean(0);
                skip(5);
            }
            return true;
        case 'n':
            out = Value::string(Str()); // null reads as an empty text
            skip(4);
            return true;
        default: return readNumber(out);
        }
    }

    // Members of a nested object are flattened under prefix:key.
    void readObject(const std::string& prefix, int depth) {
        skipSpace();
        if (!at('{')) return;
        if (depth >= MAX_JSON_DEPTH || prefix.size() > MAX_KEY_PREFIX) {
            stopped = true;
            return;
        }
        ++pos;
        skipSpace();
        while (!stopped && !atEnd()) {
            if (at('}')) {
                ++pos;
                return;
            }
            skipSpace();
            const std::string key = readString();
            skipSpace();
            if (at(':')) ++pos;
            skipSpace();
            const std::string fullKey = prefix.empty() ? key : prefix + ":" + key;
            if (at('{')) {
                readObject(fullKey, depth + 1);
            } else {
                Value v;
                // A row with more members than the machine has slots could never be stored.
                if (!readValue(v) || keys.size() >= static_cast<size_t>(SLOT_COUNT)) {
                    stopped = true;
                    return;
                }
                keys.push_back(fullKey);
                values.push_back(std::move(v));
            }
            skipSpace();
            if (at(',')) {
                ++pos;
                skipSpace();
            }
        }
    }

    // The object just read becomes one row; a dropped object still creates the
    // chain when it does not exist yet, as any text that is no object does.
    void storeRow(MerokVM& vm, const std::string& name) {
        if (stopped) {
            keys.clear();
            values.clear();
        }
        vm.chainStore(name, values, keys);
        keys.clear();
        values.clear();
    }

    // One row per element. An element that is not an object is not read past,
    // so reading ends there.
    void readArray(MerokVM& vm, const std::string& name) {
        ++pos;
        skipSpace();
        while (!atEnd() && !at(']')) {
            const size_t start = pos;
            readObject("", 0);
            storeRow(vm, name);
            if (stopped || pos == start) return;
            skipSpace();
            if (at(',')) {
                ++pos;
                skipSpace();
            }
        }
    }
};

void parseJson(MerokVM& vm, const std::string& name, const std::string& text) {
    JsonReader reader(text);
    reader.skipSpace();
    if (reader.at('[')) {
        reader.readArray(vm, name);
        return;
    }
    reader.readObject("", 0);
    reader.storeRow(vm, name);
}

// ---- Writing: toJson(chain) ------------------------------------------------

void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

void appendJsonValue(std::string& out, const Value& v) {
    switch (v.type) {
    case ValueType::Integer: out += std::to_string(v.intValue); break;
    case ValueType::Float:
        // JSON has no infinity or NaN.
        if (std::isfinite(v.floatValue)) out += formatFloat(v.floatValue);
        else out += "null";
        break;
    case ValueType::String: appendQuoted(out, v.strValue.str()); break;
    case ValueType::Boolean: out += v.logicValue == 1 ? "true" : "false"; break;
    default: out += "null"; break;
    }
}

const Value* boundValue(const MerokVM& vm, const std::string& name) {
    auto it = vm.nameToSlot.find(name);
    if (it == vm.nameToSlot.end() || it->second < 0 || it->second >= SLOT_COUNT) return nullptr;
    return &vm.slots[static_cast<size_t>(it->second)];
}

// A plain member, or a group of the members whose keys share the part before
// their first colon (the way the reader flattened a nested object).
struct RowMember {
    std::string name;
    const Value* value = nullptr;
    bool isGroup = false;
    std::vector<RowMember> members;
    std::unordered_map<std::string, size_t> memberIndex;
};

// Adds or, when the name is there already, updates in place: a repeated key
// keeps its first position and shows its later value.
RowMember& memberNamed(std::vector<RowMember>& list, std::unordered_map<std::string, size_t>& index,
                       const std::string& name, bool isGroup) {
    const std::string key = (isGroup ? "g" : "p") + name;
    auto [it, added] = index.try_emplace(key, list.size());
    if (added) {
        list.emplace_back();
        list.back().name = name;
        list.back().isGroup = isGroup;
    }
    return list[it->second];
}

void appendRowObject(std::string& out, const MerokVM& vm, const ChainInfo& chain, const std::string& prefix,
                     int32_t row) {
    std::vector<RowMember> members;
    std::unordered_map<std::string, size_t> index;
    const std::string rowPrefix = prefix + std::to_string(row) + ":";
    for (const std::string& key : chain.fields) {
        const Value* value = boundValue(vm, rowPrefix + key);
        if (value == nullptr) continue;
        const size_t colon = key.find(':');
        if (colon == std::string::npos) {
            memberNamed(members, index, key, false).value = value;
            continue;
        }
        RowMember& group = memberNamed(members, index, key.substr(0, colon), true);
        memberNamed(group.members, group.memberIndex, key.substr(colon + 1), false).value = value;
    }
    out += '{';
    for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += ',';
        appendQuoted(out, members[i].name);
        out += ':';
        if (!members[i].isGroup) {
            appendJsonValue(out, *members[i].value);
            continue;
        }
        out += '{';
        for (size_t j = 0; j < members[i].members.size(); ++j) {
            if (j > 0) out += ',';
            appendQuoted(out, members[i].members[j].name);
            out += ':';
            appendJsonValue(out, *members[i].members[j].value);
        }
        out += '}';
    }
    out += '}';
}

std::string chainJson(const MerokVM& vm, const std::string& name, const ChainInfo& chain) {
    std::string out;
    if (chain.fields.empty()) {
        static const Value none;
        out += '[';
        for (size_t i = 0; i < chain.elementSlots.size(); ++i) {
            if (i > 0) out += ',';
            const int32_t slot = chain.elementSlots[i];
            appendJsonValue(out, slot >= 0 && slot < SLOT_COUNT ? vm.slots[static_cast<size_t>(slot)] : none);
        }
        out += ']';
        return out;
    }
    if (chain.rows < 1) return "{}";
    const std::string prefix = chainPrefix(name);
    if (chain.rows == 1) {
        appendRowObject(out, vm, chain, prefix, 1);
        return out;
    }
    out += '[';
    for (int32_t r = 1; r <= chain.rows; ++r) {
        if (r > 1) out += ',';
        appendRowObject(out, vm, chain, prefix, r);
    }
    out += ']';
    return out;
}

// ---- Pretty printing: jsonpretty(text) ---------------------------------------

// Re-indents by four spaces a level, copying every token as written. It is
// lenient (a missing comma, a comma before a closing bracket, unquoted words
// pass) and reads one value; `malformed` marks what it cannot lay out. After a
// fault it reads on the way the format goes, so the position it reports is
// where it finally stood; only where reading on could never end (nesting too
// deep, or a token it would retry forever, such as } inside an array) does it
// give up at once.
struct PrettyPrinter {
    explicit PrettyPrinter(const std::string& source) : text(source) {}

    const std::string& text;
    size_t pos = 0;
    bool malformed = false;
    bool abandoned = false;
    std::string out;

    bool atEnd() const { return pos >= text.size(); }
    bool at(char c) const { return pos < text.size() && text[pos] == c; }
    void skipSpace() {
        while (pos < text.size() && isJsonSpace(text[pos])) ++pos;
    }
    void indent(int depth) { out.append(static_cast<size_t>(depth) * 4, ' '); }
    void giveUp() { malformed = abandoned = true; }

    // A quoted token with its escapes, up to the closing quote or the end.
    void copyString() {
        const size_t start = pos++;
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '\\') {
                pos = std::min(pos + 2, text.size());
                continue;
            }
            ++pos;
            if (c == '"') break;
        }
        out.append(text, start, pos - start);
    }

    void copyWord() {
        const size_t start = pos;
        while (pos < text.size() && text[pos] != ',' && text[pos] != ']' && text[pos] != '}' &&
               !isJsonSpace(text[pos]))
            ++pos;
        if (pos == start) malformed = true;
        out.append(text, start, pos - start);
    }

    void value(int depth) {
        skipSpace();
        if (atEnd()) {
            malformed = true;
            return;
        }
        const char c = text[pos];
        if (c == '"') {
            copyString();
        } else if (c == '{' || c == '[') {
            if (depth >= MAX_JSON_DEPTH) giveUp();
            else container(depth, c == '{');
        } else {
            copyWord();
        }
    }

    // One member: key, colon, value. False when there is no colon.
    bool member(int depth) {
        if (at('"')) copyString(); // a key without quotes shows nothing
        skipSpace();
        if (!at(':')) {
            malformed = true;
            return false;
        }
        ++pos;
        skipSpace();
        out += ": ";
        value(depth);
        return true;
    }

    void container(int depth, bool isObject) {
        const char close = isObject ? '}' : ']';
        out += isObject ? "{\n" : "[\n";
        ++pos;
        skipSpace();
        if (!at(close)) {
            for (;;) {
                const size_t start = pos;
                skipSpace();
                indent(depth + 1);
                if (isObject) {
                    if (!member(depth + 1)) return;
                } else {
                    value(depth + 1);
                }
                if (abandoned) return;
                skipSpace();
                if (atEnd()) break;
                if (at(',')) {
                    ++pos;
                    skipSpace();
                    if (atEnd()) break;
                }
                if (at(close)) break;
                if (pos == start) {
                    giveUp();
                    return;
                }
                out += ",\n";
            }
        }
        if (at(close)) ++pos;
        else malformed = true;
        out += '\n';
        indent(depth);
        out += close;
    }
};

void opParseJson(MerokVM& vm, const Instruction& in) {
    const Value text = vm.pop();
    const Value name = vm.pop();
    if (text.type != ValueType::String || name.type != ValueType::String) {
        vm.reporter.runtime(INVALID_OPERATION, in.line, "parseJson() expects (chainName, jsonString) strings");
        return;
    }
    parseJson(vm, name.strValue.str(), text.strValue.str());
}

void opToJson(MerokVM& vm, const Instruction& in) {
    const std::string& name = vm.stringConstant(in.operand);
    auto it = vm.chains.find(name);
    if (it == vm.chains.end()) {
        vm.reporter.runtime(INVALID_OPERATION, in.line, "toJson(): chain '" + name + "' not found");
        vm.push(Value::string(Str()));
        return;
    }
    vm.push(Value::string(chainJson(vm, name, it->second)));
}

void opJsonPretty(MerokVM& vm, const Instruction& in) {
    const Value text = vm.pop();
    if (text.type != ValueType::String) {
        vm.reporter.runtime(TYPE_MISMATCH, in.line, "jsonpretty() expects a string argument");
        vm.push(stringMarker());
        return;
    }
    BuiltinFunctions::jsonPretty(vm, text.strValue.str());
}

} // namespace

// Its reports carry the line of the latest power call, not its own: the
// language has always done so.
void BuiltinFunctions::jsonPretty(MerokVM& vm, const std::string& text) {
    PrettyPrinter printer(text);
    printer.value(0);
    if (printer.malformed) {
        vm.reporter.runtime(INVALID_OPERATION, vm.powerCallLine,
                            "jsonpretty() received malformed JSON near position " + std::to_string(printer.pos));
        vm.push(stringMarker());
        return;
    }
    vm.push(Value::string(std::move(printer.out)));
}

void executeJsonOp(MerokVM& vm, const Instruction& in) {
    switch (in.op) {
    case Op::PARSE_JSON: opParseJson(vm, in); break;
    case Op::TO_JSON: opToJson(vm, in); break;
    case Op::JSON_PRETTY: opJsonPretty(vm, in); break;
    default: break;
    }
}
