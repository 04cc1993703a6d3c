// JSON on a bare machine: the reader's rows and its edge cases, what it does
// with broken input, the writer's layout, and the pretty printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builtins/builtfun.h"
#include "builtins/json.h"
#include "test_support.h"
#include "vm/vm.h"

namespace {

using namespace testing_support;

// Runs the JSON instructions one at a time on a machine with no script behind it and compares the
// results as text. Reading pushes a chain name and a text, then lists the bindings made, each
// value marked with its type so that an integer 2 and a float 2 differ. Writing names its chain
// through the operand and pops the text; pretty printing gives back either the layout or the
// reported position. The fixture's helpers check the stack and the reports on the way, so a test
// that leaves values on the stack cannot use them afterwards.
std::string describe(const Value& v) {
    if (v.undefined) return "marker";
    switch (v.type) {
    case ValueType::Integer: return "I " + std::to_string(v.intValue);
    case ValueType::String: return "S " + v.strValue.str();
    case ValueType::Float: return "F " + formatFloat(v.floatValue);
    case ValueType::Boolean: return "B " + std::to_string(v.logicValue);
    case ValueType::Pointer: return "P " + v.strValue.str();
    case ValueType::File: return "File " + std::to_string(v.intValue);
    }
    return "?";
}

class JsonTest : public ::testing::Test, public HandProgram {
protected:
    // Also called by hand inside loops: it swaps in a new machine, dropping the chains, slots and
    // names of the case before, while program stays the same object.
    void SetUp() override {
        vm = std::make_unique<MerokVM>();
        vm->program = &program;
    }

    // parseJson(name, text); returns what it reported.
    std::string parse(const std::string& name, const std::string& text, int32_t line = 0) {
        return parseValues(S(name), S(text), line);
    }
    // Takes raw values so that a test can pass wrong types. The name is pushed first, which leaves
    // the text on top.
    std::string parseValues(const Value& name, const Value& text, int32_t line = 0) {
        StreamCapture c;
        vm->push(name);
        vm->push(text);
        executeJsonOp(*vm, Instruction(Op::PARSE_JSON, 0, line));
        EXPECT_TRUE(vm->stack.empty()) << "parseJson leaves nothing on the stack";
        EXPECT_EQ(c.out(), "");
        return visible(c.err());
    }
    // Every binding the reader made, in slot order: "name=type value; ...".
    std::string bindings() {
        // With the slot first in each pair, the sort goes by slot number, then by name where names
        // share a slot. The map's own order has no effect on the result.
        std::vector<std::pair<int32_t, std::string>> bound;
        for (const auto& [name, slot] : vm->nameToSlot) bound.emplace_back(slot, name);
        std::sort(bound.begin(), bound.end());
        std::string out;
        for (const auto& [slot, name] : bound) {
            if (!out.empty()) out += "; ";
            out += name + "=" + describe(vm->slots[slot]);
        }
        return out;
    }
    // The chain name travels in the operand, and 4 is the line that a report carries. Without
    // reported, any message fails the test; a caller that expects one passes a string to receive
    // it.
    std::string toJson(const std::string& name, std::string* reported = nullptr) {
        StreamCapture c;
        executeJsonOp(*vm, Instruction(Op::TO_JSON, text(name), 4));
        if (reported) *reported = visible(c.err());
        else EXPECT_EQ(visible(c.err()), "");
        EXPECT_EQ(vm->stack.size(), 1u);
        const Value v = vm->pop();
        EXPECT_EQ(v.type, ValueType::String);
        EXPECT_TRUE(v.initialized);
        return v.strValue.str();
    }
    // jsonpretty(text): the text pushed, or "error at N" for a malformed one.
    std::string pretty(const std::string& text) {
        StreamCapture c;
        vm->push(S(text));
        executeJsonOp(*vm, Instruction(Op::JSON_PRETTY, 0, 9));
        EXPECT_EQ(vm->stack.size(), 1u);
        const Value v = vm->pop();
        EXPECT_EQ(v.type, ValueType::String);
        const std::string err = c.err();
        // A malformed text still yields a string value, but an undefined, uninitialized and empty
        // one. The position has to be taken from the error output.
        if (v.undefined) {
            EXPECT_FALSE(v.initialized);
            EXPECT_EQ(v.strValue.str(), "");
            const std::string mark = "near position ";
            const std::size_t at = err.find(mark);
            // Returned rather than asserted, so the caller's failed comparison shows the actual
            // message.
            if (at == std::string::npos) return "no report: " + visible(err);
            return "error at " + std::to_string(std::stol(err.substr(at + mark.size())));
        }
        EXPECT_TRUE(v.initialized);
        EXPECT_EQ(visible(err), "");
        return v.strValue.str();
    }

    std::unique_ptr<MerokVM> vm;
};

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// ---- Reading

struct ReadCase {
    const char* what;
    std::string text;
    std::string bound; // the bindings afterwards
};

TEST_F(JsonTest, ObjectsAndArraysBecomeRecordRows) {
    // Names consist of the chain name, the row number from 1 and the key, with nested keys joined
    // by colons: city under addr in row 1 becomes p1:addr:city. The word trux is read as five
    // characters and swallows the comma, yet b is found because commas may be missing. null
    // becomes an empty string. The surrogates d83d and de00 combine to U+1F600, bytes F0 9F 98 80,
    // while a lone half becomes U+FFFD.
    const ReadCase cases[] = {
        {"object", R"({"name": "Ann", "age": 30})", "p1:name=S Ann; p1:age=I 30"},
        {"all six blanks", " \t\n\v\f\r{ \t\"a\"\r\n:\v 1\f}", "p1:a=I 1"},
        {"array of objects", R"([{"a":1}, {"a":2.5}])", "p1:a=I 1; p2:a=F 2.5"},
        {"array without commas", R"([{"a":1} {"a":2}])", "p1:a=I 1; p2:a=I 2"},
        {"nested objects flatten", R"({"addr":{"city":"Oslo","zip":{"code":1}},"id":7})",
         "p1:addr:city=S Oslo; p1:addr:zip:code=I 1; p1:id=I 7"},
        {"words", R"({"t":true,"f":false,"n":null})", "p1:t=B 1; p1:f=B 0; p1:n=S "},
        {"a word that is not true is false, five long", R"({"a":trux,"b":1})", "p1:a=B 0; p1:b=I 1"},
        {"words cut off at the end", R"({"a":fa)", "p1:a=B 0"},
        {"integers", R"({"a":-12,"b":007,"c":9223372036854775807,"d":-0})",
         "p1:a=I -12; p1:b=I 7; p1:c=I 9223372036854775807; p1:d=I 0"},
        {"floats", R"({"a":2.50,"b":-0.5,"c":1.,"d":.5,"e":1.2.3})",
         "p1:a=F 2.5; p1:b=F -0.5; p1:c=F 1; p1:d=F 0.5; p1:e=F 1.2"},
        {"exponents", R"({"a":1e3,"b":2E-2,"c":5e+1})", "p1:a=F 1000; p1:b=F 0.02; p1:c=F 50"},
        {"escapes are kept literally", R"({"q":"a\"b","s":"a\\b","n":"x\ny","k\"":1})",
         "p1:q=S a\"b; p1:s=S a\\b; p1:n=S xny; p1:k\"=I 1"},
        {"unicode escapes", R"({"e":"\u00e9","g":"\ud83d\ude00","lone":"\ud800x","short":"\u12"})",
         "p1:e=S \xC3\xA9; p1:g=S \xF0\x9F\x98\x80; p1:lone=S \xEF\xBF\xBDx; p1:short=S u12"},
        {"missing comma and trailing comma", R"({"a":1 "b":2,})", "p1:a=I 1; p1:b=I 2"},
        {"missing colon", R"({"a" 1})", "p1:a=I 1"},
        {"unterminated object", R"({"a":1, "b":"open)", "p1:a=I 1; p1:b=S open"},
        {"a repeated key binds the later value", R"({"a":1,"a":2})", "p1:a=I 2"},
    };
    for (const ReadCase& c : cases) {
        // Keeps the row numbers starting at p1; on the old machine the chain p would grow and the
        // next row would be p2.
        SetUp();
        EXPECT_EQ(parse("p", c.text), "") << c.what;
        EXPECT_EQ(bindings(), c.bound) << c.what;
        ASSERT_EQ(vm->chains.count("p"), 1u) << c.what;
    }
}

TEST_F(JsonTest, TextsWithoutObjectsCreateAtMostAnEmptyChain) {
    // An array that closes or ends before its first element makes no chain, while the other texts,
    // even the empty one, make an empty chain. An empty object adds no row, so length stays 0.
    const struct {
        const char* text;
        bool created;
    } cases[] = {{"hello", true}, {"", true}, {"{}", true}, {"[]", false}, {"  [ ", false}, {"[", false}};
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(parse("p", c.text), "") << c.text;
        EXPECT_EQ(bindings(), "") << c.text;
        ASSERT_EQ(vm->chains.count("p"), c.created ? 1u : 0u) << c.text;
        if (c.created) {
            EXPECT_EQ(vm->chains.at("p").length, 0) << c.text;
            EXPECT_TRUE(vm->chains.at("p").fields.empty()) << c.text;
        }
    }
}

TEST_F(JsonTest, ParsingAgainExtendsTheChainAndTakesTheNewKeys) {
    // Rows are named after the part of the chain name before the colon, so people:x gives people1
    // and people2, though the chain itself is found under its full name.
    parse("people:x", R"({"name":"Ann"})");
    parse("people:x", R"([{"name":"Bob","age":4}])");
    EXPECT_EQ(bindings(), "people1:name=S Ann; people2:name=S Bob; people2:age=I 4");
    const ChainInfo& chain = vm->chains.at("people:x");
    // Row numbering went on from the first reading. length matches the two rows here, not the
    // three stored cells.
    EXPECT_EQ(chain.rows, 2);
    EXPECT_EQ(chain.length, 2);
    EXPECT_EQ(chain.fields, (std::vector<std::string>{"name", "age"}));
}

// Whatever the reader cannot read ends the reading: the rows stored before it
// stay, the object it was in is dropped whole, and the chain exists.
TEST_F(JsonTest, UnreadableValuesEndTheReading) {
    // In the first case a was read before the array value, yet nothing is bound, because the
    // unfinished object is dropped. A text that merely stops after a value, like the unterminated
    // object above, keeps its fields instead. The integer here is one above the largest 64-bit
    // value, which the reading cases accept.
    const ReadCase cases[] = {
        {"array value in an object", R"({"a":1,"b":[1,2],"c":3})", ""},
        {"element that is no object", R"([{"a":1}, 2, {"a":3}])", "p1:a=I 1"},
        {"closing brace in an array", R"([{"a":1} } {"a":2}])", "p1:a=I 1"},
        {"lone minus", R"([{"a":1},{"a":2,"b":-}])", "p1:a=I 1"},
        {"lone point", R"({"a":.})", ""},
        {"no value", R"({"a":})", ""},
        {"value cut off", R"({"a":)", ""},
        {"integer beyond 64 bits", R"({"a":9223372036854775808})", ""},
        {"float beyond a double", R"({"a":1e999})", ""},
        {"unquoted key swallows the rest", R"({a:1})", ""},
    };
    for (const ReadCase& c : cases) {
        SetUp();
        EXPECT_EQ(parse("p", c.text), "") << c.what;
        EXPECT_EQ(bindings(), c.bound) << c.what;
        EXPECT_EQ(vm->chains.count("p"), 1u) << c.what;
    }
}

TEST_F(JsonTest, NestingIsFollowedTwoHundredLevelsDeep) {
    // Wraps levels - 1 objects around an inner one and closes them all: nested(2) is
    // {"k":{"v":1}}.
    auto nested = [](std::size_t levels) {
        return repeated(R"({"k":)", levels - 1) + "{\"v\":1" + repeated("}", levels);
    };
    parse("p", nested(200));
    // 200 levels give 199 k: parts before the v. At 201 the whole object is dropped, leaving a
    // chain without bindings.
    EXPECT_EQ(vm->nameToSlot.count("p1:" + repeated("k:", 199) + "v"), 1u);
    SetUp();
    parse("p", nested(201));
    EXPECT_EQ(bindings(), "");
    EXPECT_EQ(vm->chains.count("p"), 1u);
}

TEST_F(JsonTest, ParseJsonTakesTwoStrings) {
    const std::string expected =
        invalidOperation(3, "parseJson() expects (chainName, jsonString) strings");
    // Either argument can be the wrong one, and a marker does not pass for a string. The three
    // calls share a machine, so the last check covers them together: a refused call creates no
    // chain.
    EXPECT_EQ(parseValues(S("p"), I(5), 3), visible(expected));
    EXPECT_EQ(parseValues(I(1), S("{\"a\":1}"), 3), visible(expected));
    EXPECT_EQ(parseValues(S("p"), Value::marker(), 3), visible(expected));
    EXPECT_TRUE(vm->chains.empty());
}

// Any text at all: the reader and the pretty printer end, read nothing
// outside the text (the sanitizer build checks), and keep the stack balanced.
TEST_F(JsonTest, BrokenHugeAndDeepTextsEnd) {
    // Besides sheer depth and length, some texts stop in the middle of an escape: a backslash with
    // nothing after it, or a unicode escape with two of its four digits.
    std::vector<std::string> texts = {
        repeated("[", 100000), repeated("{", 100000), repeated(R"({"a":)", 50000), repeated("[{", 50000),
        repeated("[}", 50000), "[" + repeated("1,", 200000) + "]", "\"" + repeated("x", 1 << 20),
        repeated("\\", 1001), "{\"a\":\"x\\", "{\"a\":\"\\u12", "{\"" + repeated("k", 5000) + "\":{\"a\":1}}",
    };
    // Short texts from JSON's own characters, from a fixed-seed generator.
    const std::string alphabet = "{}[]:,\"\\ntf.-e0 1u";
    // Unsigned 32-bit arithmetic wraps by definition, so the texts are the same on every run and
    // platform. The upper half of seed is used because the low bits of such a generator repeat
    // after short periods. Lengths range from 0 to 39.
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = (seed >> 16) % 40;
        for (std::size_t j = 0; j < length; ++j) {
            seed = seed * 1103515245u + 12345u;
            text += alphabet[(seed >> 16) % alphabet.size()];
        }
        texts.push_back(text);
    }
    // The text from pretty is ignored, but the checks inside both helpers still run for each
    // input. The machine is not renewed, so rows that can be read pile up in chain p.
    for (const std::string& text : texts) {
        parse("p", text);
        pretty(text);
    }
    EXPECT_TRUE(vm->stack.empty());
}

// ---- Writing

TEST_F(JsonTest, PlainChainsAreArraysOfTheirElements) {
    Value pointer;
    pointer.type = ValueType::Pointer;
    pointer.strValue = "0x1";
    // The boolean holding 2 is written as false and the one holding 1 as true. A pointer becomes
    // null, and 2.0 loses its point, so reading it back would give an integer.
    vm->chainStore("c", {I(1), F(2.5), S("x"), B(2), B(1), S("a\"b\\c"), pointer, F(2.0)}, {});
    EXPECT_EQ(toJson("c"), R"([1,2.5,"x",false,true,"a\"b\\c",null,2])");
    // JSON has no infinity or NaN; writing null keeps the array valid and its elements in place.
    vm->chainStore("inf", {F(std::numeric_limits<double>::infinity()), F(std::nan(""))}, {});
    EXPECT_EQ(toJson("inf"), "[null,null]");
    vm->chainStore("e", {}, {});
    EXPECT_EQ(toJson("e"), "[]");
    BuiltinFunctions::chainReverse(*vm, "c"); // the writer follows the element order
    EXPECT_EQ(toJson("c").substr(0, 8), "[2,null,");
}

TEST_F(JsonTest, RecordChainsAreRowObjects) {
    // The number of rows picks the shape: none gives {}, one a bare object, two an array. Cells
    // are passed row by row, so four values under two keys make two rows.
    vm->chainStore("none", {}, {"a", "b"});
    EXPECT_EQ(toJson("none"), "{}");
    vm->chainStore("one:n", {S("Ann"), I(30)}, {"name", "age"});
    EXPECT_EQ(toJson("one:n"), R"({"name":"Ann","age":30})");
    vm->chainStore("two", {I(1), I(2), I(3), I(4)}, {"a", "b"});
    EXPECT_EQ(toJson("two"), R"([{"a":1,"b":2},{"a":3,"b":4}])");
    // Keys with a colon gather under their first part, at its first place.
    vm->chainStore("g", {S("Oslo"), I(7), I(1), B(0)}, {"addr:city", "id", "addr:zip", "addr:x:y"});
    // The split is at the first colon, so addr:x:y becomes the key x:y inside addr, not a further
    // level. zip joins city although id stands between them.
    EXPECT_EQ(toJson("g"), R"({"addr":{"city":"Oslo","zip":1,"x:y":false},"id":7})");
    // A repeated key keeps its first place and shows the value bound last.
    vm->chainStore("dup", {I(1), S("n"), I(2)}, {"id", "name", "id"});
    EXPECT_EQ(toJson("dup"), R"({"id":2,"name":"n"})");
    // Rows of an earlier key list have no names under the current one.
    vm->chainStore("mixed", {I(1)}, {"a"});
    // Storing again adds a row and replaces the key list. Row 1 was stored under a, which is no
    // longer listed, so it comes out as an empty object.
    vm->chainStore("mixed", {I(2)}, {"b"});
    EXPECT_EQ(toJson("mixed"), R"([{},{"b":2}])");
    vm->chainStore("q", {I(1)}, {"k\"ey"});
    EXPECT_EQ(toJson("q"), R"({"k\"ey":1})");
}

TEST_F(JsonTest, ReadingThenWritingGivesTheTextBack) {
    // These texts are already in the writer's compact form and nest one level at most. Deeper
    // nesting would not come back the same: addr:zip:code would be written as the key zip:code
    // inside addr.
    const char* texts[] = {
        R"({"name":"Ann","age":30})",
        R"([{"a":1},{"a":2.5}])",
        R"({"addr":{"city":"Oslo"},"id":7})",
        R"({"s":"say \"hi\" \\o/","t":true,"f":false})",
    };
    for (const char* text : texts) {
        SetUp();
        parse("p", text);
        EXPECT_EQ(toJson("p"), text);
    }
    SetUp();
    // null is read as an empty string and 1e3 as the float 1000, so neither returns in its first
    // spelling.
    parse("p", R"({"n":null,"big":1e3})");
    EXPECT_EQ(toJson("p"), R"({"n":"","big":1000})");
}

TEST_F(JsonTest, UnknownChainIsReportedWithAnEmptyText) {
    std::string reported;
    // Passing reported keeps the helper from failing on the message. The pushed text is empty but
    // initialized, unlike the undefined value that pretty printing leaves for a malformed text.
    EXPECT_EQ(toJson("ghost", &reported), "");
    EXPECT_EQ(reported, visible(invalidOperation(4, "toJson(): chain 'ghost' not found")));
}

// ---- Pretty printing

TEST_F(JsonTest, PrettyPrintingIndentsFourSpacesALevel) {
    // Positions count from 0: in {"a" 1} the digit standing where the colon belongs is at 5, and a
    // text that ends too early gives its length, 4 for [1,2. Nesting stops at 200 levels, so of
    // 300 brackets the one at position 200 fails. A missing comma is added and a trailing one
    // dropped, and what follows the first complete value is ignored.
    const struct {
        std::string text, expected;
    } cases[] = {
        {R"({"a":[1,2]})", "{\n    \"a\": [\n        1,\n        2\n    ]\n}"},
        {"{}", "{\n\n}"},
        {" [ ] ", "[\n\n]"},
        {R"([{"k":"a\"b"},[]])", "[\n    {\n        \"k\": \"a\\\"b\"\n    },\n    [\n\n    ]\n]"},
        {R"({"a":1,})", "{\n    \"a\": 1\n}"},
        {R"({"a":1 "b":abc})", "{\n    \"a\": 1,\n    \"b\": abc\n}"},
        {"[1,,2]", "error at 6"}, // reading goes on after a fault
        {"  42 tail", "42"},
        {R"("open \" string)", R"("open \" string)"},
        {"", "error at 0"},
        {"  \n", "error at 3"},
        {R"({"a" 1})", "error at 5"},
        {"{a:1}", "error at 1"},
        {"[1,2", "error at 4"},
        {R"({"a":})", "error at 6"},
        {R"({"a":1,"b":)", "error at 11"},
        {"[}", "error at 1"},
        {"[1,}", "error at 3"},
        {repeated("[", 300), "error at 200"},
        {repeated("[", 200) + repeated("]", 200), ""},
    };
    for (const auto& c : cases) {
        SetUp();
        // An empty expected text stands for the long 200-level layout, of which just the start is
        // compared.
        if (c.expected.empty()) EXPECT_EQ(pretty(c.text).substr(0, 2), "[\n") << c.text.substr(0, 20);
        else EXPECT_EQ(pretty(c.text), c.expected) << c.text.substr(0, 20);
    }
}

TEST_F(JsonTest, PrettyReportsCarryTheLastPowerCallsLine) {
    vm->powerCallLine = 7;
    StreamCapture c;
    vm->push(S("{"));
    // Executed directly because pretty() pops its result and expects a stack of one; here both
    // results stay for the checks at the end.
    executeJsonOp(*vm, Instruction(Op::JSON_PRETTY, 0, 2));
    vm->push(I(5));
    executeJsonOp(*vm, Instruction(Op::JSON_PRETTY, 0, 2));
    // One capture spans both calls, so the reports are compared in order. The lone brace fails at
    // position 1, the end of its text.
    EXPECT_EQ(visible(c.err()),
              visible(invalidOperation(7, "jsonpretty() received malformed JSON near position 1") +
                      runReport(2, "Type Error", "jsonpretty() expects a string argument",
                                "Ensure the data types are compatible")));
    // Each failed call used up its own argument and left one undefined string, so the second did
    // not disturb the first one's result.
    ASSERT_EQ(vm->stack.size(), 2u);
    for (const Value& v : vm->stack) {
        EXPECT_EQ(v.type, ValueType::String);
        EXPECT_TRUE(v.undefined);
        EXPECT_FALSE(v.initialized);
    }
}

} // namespace
