// The three text conversions of values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vm/value.h"

namespace {

// Expected texts are six-decimal fixed notation with trailing zeros, then a bare point, removed:
// 10.10 goes from "10.100000" to "10.1", and 100.0 keeps the zeros before its point. The sign
// survives rounding, so -1e-7 becomes "-0".
TEST(Value, FormatFloat) {
    struct Case {
        double value;
        std::string text;
    };
    const Case cases[] = {
        {2.0, "2"},
        {0.5, "0.5"},
        {100.0, "100"},
        {-0.25, "-0.25"},
        {1e-7, "0"},
        {-1e-7, "-0"},
        {3.14159265, "3.141593"},
        {0.0000016, "0.000002"}, // rounds at the sixth decimal
        {10.10, "10.1"},
        {1e20, "100000000000000000000"},
        {-0.0, "-0"},
        {0.0, "0"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatFloat(c.value), c.text) << c.value;
    // The widest "%f" text there is: every digit of the largest double, no point.
    std::string widest = formatFloat(-1.7976931348623157e308);
    // The largest double has 309 digits before the point; the minus sign makes 310.
    EXPECT_EQ(widest.size(), 310u);
    EXPECT_EQ(widest.substr(0, 6), "-17976");
}

TEST(Value, ValueToString) {
    // Fills every payload with a different value, so the resulting text shows which field the
    // conversion read: a Pointer gives strValue, a File wraps intValue.
    auto withType = [](ValueType type) {
        Value v;
        v.type = type;
        v.intValue = -42;
        v.floatValue = 2.5;
        v.strValue = "text";
        v.logicValue = 1;
        return v;
    };
    struct Case {
        Value value;
        std::string text;
    };
    Value maybe = Value::boolean(2);
    // A logic value outside 0 to 2 must still print, as MAYBE.
    Value oddLogic = Value::boolean(7);
    Value falseValue = Value::boolean(0);
    // A type number without a case of its own is expected to fall back to intValue, here -42.
    Value beyondFile = withType(static_cast<ValueType>(9));
    const Case cases[] = {
        {withType(ValueType::Integer), "-42"},
        {withType(ValueType::String), "text"},
        {withType(ValueType::Float), "2.5"},
        {withType(ValueType::Boolean), "TRUE"},
        {withType(ValueType::Pointer), "text"},
        {withType(ValueType::File), "<file:-42>"},
        {beyondFile, "-42"},
        {maybe, "MAYBE"},
        {oddLogic, "MAYBE"},
        {falseValue, "FALSE"},
        {Value::integer(INT64_MIN), "-9223372036854775808"},
        {Value::string(""), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(valueToString(c.value), c.text);
}

// A number needs a digit before its point but none after it: "3." converts, while ".5" and "-.5"
// stay strings.
TEST(Value, StringToValue) {
    struct Case {
        std::string text;
        ValueType type;
        int64_t intValue;
        double floatValue;
        int32_t logicValue;
    };
    // Twenty digits exceed INT64_MAX, which has nineteen, so this text alone stays a string; only
    // with a point added does it become a Float.
    const std::string twentyNines(20, '9');
    // 400 digits before the point are beyond the largest double, about 1.8e308.
    const std::string hugeFloat = std::string(400, '9') + ".5";
    // About 1e-401, too small for a double to tell from zero. Length alone is no reason to refuse:
    // "1." with 400 zeros converts to 1.0.
    const std::string tinyFloat = "0." + std::string(400, '0') + "1";
    const Case cases[] = {
        {"TRUE", ValueType::Boolean, 0, 0, 1},
        {"true", ValueType::Boolean, 0, 0, 1},
        {"FALSE", ValueType::Boolean, 0, 0, 0},
        {"false", ValueType::Boolean, 0, 0, 0},
        {"MAYBE", ValueType::Boolean, 0, 0, 2},
        {"007", ValueType::Integer, 7, 0, 0},
        {"5", ValueType::Integer, 5, 0, 0},
        {"-12", ValueType::Integer, -12, 0, 0},
        {"-9223372036854775808", ValueType::Integer, INT64_MIN, 0, 0},
        {"-3.25", ValueType::Float, 0, -3.25, 0},
        {"3.", ValueType::Float, 0, 3.0, 0},
        {"0.5", ValueType::Float, 0, 0.5, 0},
        {"1." + std::string(400, '0'), ValueType::Float, 0, 1.0, 0},
        // Too long for an integer, but a double holds it.
        {twentyNines + ".", ValueType::Float, 0, 1e20, 0},
    };
    for (const Case& c : cases) {
        Value v = stringToValue(c.text);
        EXPECT_EQ(v.type, c.type) << c.text;
        // Fields the type does not use are checked too: "5" must leave floatValue and logicValue
        // at 0.
        EXPECT_EQ(v.intValue, c.intValue) << c.text;
        EXPECT_DOUBLE_EQ(v.floatValue, c.floatValue) << c.text;
        EXPECT_EQ(v.logicValue, c.logicValue) << c.text;
        EXPECT_TRUE(v.initialized) << c.text;
        EXPECT_FALSE(v.undefined || v.isConst) << c.text;
    }
    // Texts that stay strings, out-of-range numbers among them.
    for (const std::string& text :
         {std::string(""), std::string("True"), std::string("maybe"), std::string("Maybe"), std::string("-"),
          std::string("-.5"), std::string(".5"), std::string("1.2.3"), std::string("12a"), std::string("1e5"),
          std::string(" 7"), std::string("7 "), std::string("+7"), std::string("--1"), std::string("9223372036854775808"),
          twentyNines, "-" + twentyNines, hugeFloat, tinyFloat}) {
        // The text must come back unchanged, spaces and plus sign included. 9223372036854775808 is
        // one past INT64_MAX, though its negative converts above.
        Value v = stringToValue(text);
        EXPECT_EQ(v.type, ValueType::String) << text;
        EXPECT_EQ(v.strValue.str(), text);
        EXPECT_TRUE(v.initialized) << text;
    }
}

// A copy carries every field, the flags and inactive payloads included.
TEST(Value, CopyKeepsEveryField) {
    // A Float whose integer and text fields are also set. Unlike a STORE in the machine, which
    // keeps the slot's inactive payloads, a plain copy must bring them along.
    Value slot = Value::floating(1.5);
    slot.intValue = 9;
    slot.strValue = "name";
    slot.isConst = true;
    slot.undefined = true;
    Value copy = slot;
    EXPECT_EQ(copy.type, ValueType::Float);
    EXPECT_TRUE(copy.isConst && copy.undefined && copy.initialized);
    EXPECT_EQ(copy.intValue, 9);
    EXPECT_EQ(copy.strValue.str(), "name");
}

} // namespace
