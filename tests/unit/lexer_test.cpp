// The lexer: token kinds, texts, literal values and line numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lexer/lexer.h"
#include "test_support.h"

namespace {

using testing_support::StreamCapture;

using T = TokenType;

// One wanted token: its kind and the text the lexer should give it, which is not always the source
// text. For instance CMAX is expected as CHAIN_FUNC with the text chainMax.
struct Expected {
    T type;
    std::string text;
};

// Kind and text of every token, END_OF_INPUT included, as one readable line.
std::string describe(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        // The separator goes before each token except the first, so the line has no trailing space
        // and can be compared with the other overload's output byte for byte.
        if (!out.empty()) out += ' ';
        out += std::string(tokenTypeName(t.type)) + "'" + std::string(t.text) + "'";
    }
    return out;
}

// Writes a wanted list in the same form as the overload for real tokens and adds the closing
// END_OF_INPUT'' itself, so the tables need not list it. For {IDENTIFIER "x"} the result is
// IDENTIFIER'x' END_OF_INPUT''. Both overloads must keep the same format; a change to one alone
// makes every comparison fail.
std::string describe(const std::vector<Expected>& tokens) {
    std::string out;
    for (const Expected& t : tokens) {
        if (!out.empty()) out += ' ';
        out += std::string(tokenTypeName(t.type)) + "'" + t.text + "'";
    }
    // With no wanted tokens the space is left out, so an empty source compares as END_OF_INPUT''
    // with nothing in front.
    return out + (out.empty() ? "" : " ") + "END_OF_INPUT''";
}

// The tokens of a text with the lexer that holds the texts of escaped strings.
struct Lexed {
    // Members are initialised in the order they are declared, not the order written here. The
    // lexer must therefore stay declared before the tokens, or tokenize() would run on an object
    // that is not built yet.
    explicit Lexed(const std::string& source, int32_t line = 1) : lexer(source, line), tokens(lexer.tokenize()) {}
    Lexer lexer;
    std::vector<Token> tokens;
};

// One row of the kinds table: a source text and the tokens it must give, in order.
struct KindCase {
    std::string source;
    std::vector<Expected> tokens; // END_OF_INPUT is implied
};

// Many rows come in near-identical pairs that pin down one rule. The longest operator wins, so
// +++= is ++ and then +=. A space matters: clear(x) is a plain name, while clear (x) is the CLEAR
// keyword. So does the dot: x:5 splits into three tokens, but a.b:5 stays one CHAIN_MEMBER. The n
// after a colon is special only in lower case and alone: name:n is CHAIN_N with the text name,
// whereas name:N and name:nx are CHAIN_MEMBER with their whole text.
const KindCase KIND_CASES[] = {
    {"", {}},
    {"x=1", {{T::IDENTIFIER, "x"}, {T::ASSIGN, "="}, {T::INTEGER, "1"}}},
    {"a->b", {{T::IDENTIFIER, "a"}, {T::ARROW, "->"}, {T::IDENTIFIER, "b"}}},
    {"a--", {{T::IDENTIFIER, "a"}, {T::MINUS_MINUS, "--"}}},
    {"a & b | c", {{T::IDENTIFIER, "a"}, {T::IDENTIFIER, "b"}, {T::IDENTIFIER, "c"}}},
    {"a && b || c", {{T::IDENTIFIER, "a"}, {T::AND, "&&"}, {T::IDENTIFIER, "b"}, {T::OR, "||"}, {T::IDENTIFIER, "c"}}},
    {"== != <= >= < > = !", {{T::EQUAL_EQUAL, "=="}, {T::NOT_EQUAL, "!="}, {T::LESS_EQUAL, "<="},
                             {T::GREATER_EQUAL, ">="}, {T::LESS, "<"}, {T::GREATER, ">"},
                             {T::ASSIGN, "="}, {T::NOT, "!"}}},
    {"+= -= ++ + - -", {{T::PLUS_ASSIGN, "+="}, {T::MINUS_ASSIGN, "-="}, {T::PLUS_PLUS, "++"},
                        {T::PLUS, "+"}, {T::MINUS, "-"}, {T::MINUS, "-"}}},
    {"*/%^()[],;:.", {{T::STAR, "*"}, {T::SLASH, "/"}, {T::PERCENT, "%"}, {T::CARET, "^"},
                     {T::LPAREN, "("}, {T::RPAREN, ")"}, {T::LBRACKET, "["}, {T::RBRACKET, "]"},
                     {T::COMMA, ","}, {T::SEMICOLON, ";"}, {T::COLON, ":"}, {T::DOT, "."}}},
    {"+++=", {{T::PLUS_PLUS, "++"}, {T::PLUS_ASSIGN, "+="}}},
    {"---", {{T::MINUS_MINUS, "--"}, {T::MINUS, "-"}}},
    // Keywords keep their written text; chain built-ins take the canonical name.
    {"WRITE Writes IF else Repeat TO return Break CONTINUE const INFO check End Alias dealias exe",
     {{T::WRITE, "WRITE"}, {T::WRITES, "Writes"}, {T::IF, "IF"}, {T::ELSE, "else"},
      {T::REPEAT, "Repeat"}, {T::TO, "TO"}, {T::RETURN, "return"}, {T::BREAK, "Break"},
      {T::CONTINUE, "CONTINUE"}, {T::CONST, "const"}, {T::INFO, "INFO"}, {T::CHECK, "check"},
      {T::END, "End"}, {T::ALIAS, "Alias"}, {T::DEALIAS, "dealias"}, {T::EXE, "exe"}}},
    {"attach As include only EXCEPT when Then",
     {{T::ATTACH, "attach"}, {T::AS, "As"}, {T::INCLUDE, "include"}, {T::ONLY, "only"},
      {T::EXCEPT, "EXCEPT"}, {T::WHEN, "when"}, {T::THEN, "Then"}}},
    {"CMAX cmin IndexOf UNIQUE len Sort merge self sum avg reverse contains join",
     {{T::CHAIN_FUNC, "chainMax"}, {T::CHAIN_FUNC, "chainMin"}, {T::CHAIN_FUNC, "indexOf"},
      {T::CHAIN_FUNC, "unique"}, {T::CHAIN_FUNC, "len"}, {T::CHAIN_FUNC, "sort"},
      {T::CHAIN_FUNC, "merge"}, {T::CHAIN_FUNC, "self"}, {T::CHAIN_FUNC, "sum"},
      {T::CHAIN_FUNC, "avg"}, {T::CHAIN_FUNC, "reverse"}, {T::CHAIN_FUNC, "contains"},
      {T::CHAIN_FUNC, "join"}}},
    // Names are case-sensitive and may start with an underscore.
    {"Total _tmp x9 writer", {{T::IDENTIFIER, "Total"}, {T::IDENTIFIER, "_tmp"}, {T::IDENTIFIER, "x9"},
                             {T::IDENTIFIER, "writer"}}},
    {"clear;", {{T::CLEAR, "clear"}, {T::SEMICOLON, ";"}}},
    {"CLS", {{T::CLEAR, "CLS"}}},
    {"clear(x)", {{T::IDENTIFIER, "clear"}, {T::LPAREN, "("}, {T::IDENTIFIER, "x"}, {T::RPAREN, ")"}}},
    {"clear (x)", {{T::CLEAR, "clear"}, {T::LPAREN, "("}, {T::IDENTIFIER, "x"}, {T::RPAREN, ")"}}},
    {"cls(x)", {{T::CLEAR, "cls"}, {T::LPAREN, "("}, {T::IDENTIFIER, "x"}, {T::RPAREN, ")"}}},
    // Colon forms.
    {"after", {{T::IDENTIFIER, "after"}}},
    {"after: Before:", {{T::AFTER, "after:"}, {T::BEFORE, "before:"}}},
    {"repeat: x", {{T::IDENTIFIER, "repeat"}, {T::COLON, ":"}, {T::IDENTIFIER, "x"}}},
    {"END:", {{T::END, "END"}}},
    {"then:", {{T::THEN, "then"}, {T::COLON, ":"}}},
    {"when:x", {{T::WHEN, "when"}, {T::COLON, ":"}, {T::IDENTIFIER, "x"}}},
    {"x: 5", {{T::IDENTIFIER, "x"}, {T::COLON, ":"}, {T::INTEGER, "5"}}},
    {"x:5", {{T::IDENTIFIER, "x"}, {T::COLON, ":"}, {T::INTEGER, "5"}}},
    {"x:", {{T::IDENTIFIER, "x"}, {T::COLON, ":"}}},
    {"write:x", {{T::CHAIN_MEMBER, "write:x"}}},
    {"name:n", {{T::CHAIN_N, "name"}}},
    {"name:n:x", {{T::CHAIN_N_MEMBER, "name:n:x"}}},
    {"name:n: ", {{T::CHAIN_N_MEMBER, "name:n:"}}},
    {"name:x", {{T::CHAIN_MEMBER, "name:x"}}},
    {"name:N", {{T::CHAIN_MEMBER, "name:N"}}},
    {"name:nx", {{T::CHAIN_MEMBER, "name:nx"}}},
    {"name:_n2", {{T::CHAIN_MEMBER, "name:_n2"}}},
    // Dotted forms.
    {"a.b", {{T::DOTTED_NAME, "a.b"}}},
    {"a.b:x", {{T::CHAIN_MEMBER, "a.b:x"}}},
    {"a.b:5", {{T::CHAIN_MEMBER, "a.b:5"}}},
    {"a.b:n", {{T::CHAIN_N, "a.b"}}},
    {"a.b:n:f", {{T::CHAIN_N_MEMBER, "a.b:n:f"}}},
    {"a.b: x", {{T::CHAIN_MEMBER, "a.b:"}, {T::IDENTIFIER, "x"}}},
    {"a.1", {{T::DOTTED_NAME, "a.1"}}},
    {"x.y.z", {{T::DOTTED_NAME, "x.y"}, {T::DOT, "."}, {T::IDENTIFIER, "z"}}},
    {"a. ", {{T::DOTTED_NAME, "a."}}},
    {"write.x", {{T::DOTTED_NAME, "write.x"}}},
    // Numbers never carry a sign, an exponent or letters.
    {"1e5", {{T::INTEGER, "1"}, {T::IDENTIFIER, "e5"}}},
    {"9abc", {{T::INTEGER, "9"}, {T::IDENTIFIER, "abc"}}},
    {".5", {{T::DOT, "."}, {T::INTEGER, "5"}}},
    {"-3", {{T::MINUS, "-"}, {T::INTEGER, "3"}}},
    {"1.2.3", {{T::FLOAT, "1.2.3"}}},
    // Markers and comments.
    {"#f #ef #m", {{T::FUNC_START, "#f"}, {T::FUNC_END, "#ef"}, {T::MODIFIER_START, "#m"}}},
    {"#F", {{T::IDENTIFIER, "F"}}},
    {"#e", {{T::IDENTIFIER, "e"}}},
    {"#efx", {{T::FUNC_END, "#ef"}, {T::IDENTIFIER, "x"}}},
    {"#", {}},
    {"a \\\\ b c\nd", {{T::IDENTIFIER, "a"}, {T::IDENTIFIER, "d"}}},
    {"a \\ b", {{T::IDENTIFIER, "a"}, {T::IDENTIFIER, "b"}}},
    {"a '''b\nc''' d", {{T::IDENTIFIER, "a"}, {T::IDENTIFIER, "d"}}},
    {"''' xy", {{T::IDENTIFIER, "xy"}}},
    {"'''", {}},
    {"'x'", {{T::IDENTIFIER, "x"}}},
    {"// x", {{T::SLASH, "/"}, {T::SLASH, "/"}, {T::IDENTIFIER, "x"}}},
    {"{ } ~ ? @ $ ` \x01", {}},
    // user: is recognised before any word, case-sensitively.
    {"user:", {{T::USER_INPUT, "user:"}, {T::USER_INPUT_TEXT, ""}}},
    {"x = user: Name? \nwrite x",
     {{T::IDENTIFIER, "x"}, {T::ASSIGN, "="}, {T::USER_INPUT, "user:"}, {T::USER_INPUT_TEXT, " Name? "},
      {T::WRITE, "write"}, {T::IDENTIFIER, "x"}}},
    {"user:a\r\nb", {{T::USER_INPUT, "user:"}, {T::USER_INPUT_TEXT, "a"}, {T::IDENTIFIER, "b"}}},
    {"User:x", {{T::CHAIN_MEMBER, "User:x"}}},
    {"user", {{T::IDENTIFIER, "user"}}},
    // Strings: only \" is an escape.
    {"\"a\\\"b\"", {{T::STRING, "a\"b"}}},
    {"\"a\\nb\"", {{T::STRING, "a\\nb"}}},
    // A backslash before the closing quote escapes it, even after another backslash.
    {"\"a\\\\\" b", {{T::STRING, "a\\\" b"}}},
    {"\"open", {{T::STRING, "open"}}},
    {"\"", {{T::STRING, ""}}},
    {"\"\\\"", {{T::STRING, "\""}}},
    {"\"''' \\\\ '''\" x", {{T::STRING, "''' \\\\ '''"}, {T::IDENTIFIER, "x"}}},
    // UTF-8 outside a string vanishes; inside it is kept byte for byte.
    {"\xc3\xa9t\xc3\xa9 \"\xc3\xa9\"", {{T::IDENTIFIER, "t"}, {T::STRING, "\xc3\xa9"}}},
};

// Compares whole token lists as single strings, so a failure shows both complete sequences and not
// just the first token that differs. EXPECT lets the remaining rows run after a mismatch.
TEST(Lexer, KindsAndTexts) {
    for (const KindCase& c : KIND_CASES) {
        Lexed lexed(c.source);
        const std::vector<Token>& tokens = lexed.tokens;
        EXPECT_EQ(describe(tokens), describe(c.tokens)) << "source: " << c.source;
        // back() on an empty vector is undefined behaviour, so the test stops here if the lexer
        // gave no token at all.
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back().type, T::END_OF_INPUT) << "source: " << c.source;
    }
}

TEST(Lexer, LiteralValues) {
    struct Case {
        // Serves as the wanted token text too, so every row must be a single token whose text
        // equals its source.
        std::string source;
        T type;
        // Digits are read as decimal even with leading zeros, so 007 is 7. The largest row is
        // INT64_MAX, the last integer the lexer accepts.
        int64_t intValue;
        // Reading the value stops at a second dot although the token's text goes on: 1.2.3 keeps
        // all five characters as text but has the value 1.2, and 3.. has the value 3.0.
        double floatValue;
        // 0 is false, 1 is true and 2 is maybe, in whatever letter case the word is written.
        // Tokens that are not BOOLEAN hold 0 as well, so the kind must be checked before this
        // field means anything.
        int32_t logicValue;
    };
    const Case cases[] = {
        {"12", T::INTEGER, 12, 0.0, 0},
        {"007", T::INTEGER, 7, 0.0, 0},
        {"9223372036854775807", T::INTEGER, INT64_MAX, 0.0, 0},
        {"1.5", T::FLOAT, 0, 1.5, 0},
        {"1.2.3", T::FLOAT, 0, 1.2, 0},
        {"3.", T::FLOAT, 0, 3.0, 0},
        {"3..", T::FLOAT, 0, 3.0, 0},
        {"0.25", T::FLOAT, 0, 0.25, 0},
        {"TRUE", T::BOOLEAN, 0, 0.0, 1},
        {"False", T::BOOLEAN, 0, 0.0, 0},
        {"mAyBe", T::BOOLEAN, 0, 0.0, 2},
        {"x", T::IDENTIFIER, 0, 0.0, 0},
    };
    for (const Case& c : cases) {
        Lexed lexed(c.source);
        const std::vector<Token>& tokens = lexed.tokens;
        // The literal and END_OF_INPUT. A literal that fell apart into several tokens stops the
        // test here, before tokens[0] is read.
        ASSERT_EQ(tokens.size(), 2u) << c.source;
        EXPECT_EQ(tokens[0].type, c.type) << c.source;
        EXPECT_EQ(tokens[0].text, c.source);
        EXPECT_EQ(tokens[0].intValue, c.intValue) << c.source;
        EXPECT_DOUBLE_EQ(tokens[0].floatValue, c.floatValue) << c.source;
        EXPECT_EQ(tokens[0].logicValue, c.logicValue) << c.source;
    }
}

// Checks the line stored in each token, with rows for the forms that swallow line feeds, where a
// lost count would shift every later token.
TEST(Lexer, LineNumbers) {
    struct Case {
        std::string source;
        int32_t start;
        std::vector<int32_t> lines; // of every token, END_OF_INPUT included
    };
    const Case cases[] = {
        {"a", 10, {10, 10}},
        {"", 7, {7}},
        {"a\nb\n\nc", 1, {1, 2, 4, 4}},
        {"a\r\nb", 1, {1, 2, 2}},
        // A block comment counts the lines it spans.
        {"a '''x\ny\nz''' b", 1, {1, 3, 3}},
        // A line comment leaves its line feed to be counted.
        {"\\\\ note\nb", 1, {2, 2}},
        // Line feeds inside a string are counted; the string keeps the line it began on.
        {"\"one\ntwo\" b\nc", 1, {1, 2, 3, 3}},
        {"x = user: ask\ny", 1, {1, 1, 1, 1, 2, 2}},
        // Unterminated: the comment counts its lines until two bytes are left,
        // and those two are lexed normally.
        {"'''\nxy", 1, {2, 2}},
        {"'''\n\n\n", 1, {4}},
    };
    for (const Case& c : cases) {
        Lexed lexed(c.source, c.start);
        const std::vector<Token>& tokens = lexed.tokens;
        std::vector<int32_t> lines;
        // Only the lines are collected, since the kinds are covered by the table above. A missing
        // or extra token still fails, because the vectors then differ in length.
        for (const Token& t : tokens) lines.push_back(t.line);
        EXPECT_EQ(lines, c.lines) << "source: " << c.source;
    }
}

// An out-of-range literal is a syntax error on its line; the unit must not run.
TEST(Lexer, NumberOutOfRange) {
    // One more than INT64_MAX, so the smallest integer that must be refused.
    const std::string bigInt = "9223372036854775808";
    // About 10 to the power 400, far above the largest double of about 1.8e308.
    const std::string bigFloat = std::string(400, '9') + ".5";
    // 10 to the power -401, below the smallest positive double of about 4.9e-324. A value too
    // small to represent is reported like one that is too large.
    const std::string tinyFloat = "0." + std::string(400, '0') + "1";
    for (const std::string& literal : {bigInt, std::string(30, '9'), bigFloat, tinyFloat}) {
        // A new capture for each literal, so that the comparison below sees one report and nothing
        // left from the literal before.
        StreamCapture capture;
        // The literal stands on the second line, which proves that the report takes the line of
        // the number and not the line the lexer started with.
        const std::string source = "x = 1\nwrite " + literal + "\n";
        Reporter reporter;
        Lexer lexer(source, 1);
        // The lexer holds only a pointer to the reporter, so the reporter has to outlive the call
        // to tokenize().
        lexer.reporter = &reporter;
        std::vector<Token> tokens = lexer.tokenize();
        EXPECT_TRUE(lexer.hadError) << literal;
        // Compared byte for byte, colour codes and final line feed included, so any change to the
        // wording or layout of the report shows up here.
        EXPECT_EQ(capture.err(), "\033[31m[MEROK-SYN-ERR]\033[0m :: \033[33mLine 2\033[0m :: "
                                  "INVALID_SYNTAX: \033[36m Number out of range: '" + literal +
                                      "'\033[0m. \033[33m(Invalid syntax detected)\033[0m\n");
        // The error does not cut the token list short; a parser can still rely on finding its end.
        EXPECT_EQ(tokens.back().type, T::END_OF_INPUT);
    }
    StreamCapture capture;
    // Both numbers are in range: INT64_MAX itself, and 1 followed by a dot and 400 zeros. The size
    // of the value decides, not the number of digits.
    const std::string fineSource = "9223372036854775807 1." + std::string(400, '0');
    Reporter reporter;
    Lexer fine(fineSource, 1);
    fine.reporter = &reporter;
    fine.tokenize();
    EXPECT_FALSE(fine.hadError);
    EXPECT_EQ(capture.err(), "");
}

// The check made before a unit compiles agrees with lexing it: long runs of
// digits inside strings and comments, or with leading zeros, are no error.
TEST(Lexer, ScanCleanFindsExactlyTheNumbersOutOfRange) {
    // About 1.2e19, which is above INT64_MAX, so it would be an error wherever it is lexed as a
    // number.
    const std::string digits20 = "12345678901234567890";
    const std::string sources[] = {
        "x = 1",
        "write \"" + digits20 + "\"",
        " + digits20 + ",
        "\\\\ " + digits20,
        "x = 0000000000000000000007 + 9223372036854775807",
        "x = 1." + std::string(400, '0') + " + 0.000000000000000001",
        "x = 9223372036854775808",
        "y = 2\nx = " + std::string(400, '9') + ".5",
    };
    // Each source goes through two separate lexers, one tokenizing and one only scanning, because
    // tokenize() has already moved the first one to its end.
    for (const std::string& source : sources) {
        StreamCapture lexed;
        Lexer whole(source, 1);
        whole.tokenize();
        // Taken before the second capture starts, so the output of the two passes is kept apart.
        const std::string reports = lexed.err();
        StreamCapture scanned;
        // scanClean() answers the opposite question to hadError: true means that no number is out
        // of range.
        EXPECT_EQ(Lexer(source, 1).scanClean(), !whole.hadError) << source;
        // Agreeing on the verdict is not enough; the scan must print exactly what lexing prints,
        // which is nothing for a clean source.
        EXPECT_EQ(scanned.err(), reports) << source;
    }
}

// Every prefix of a source full of multi-byte forms must lex without reading
// past its end (checked under the sanitizers) and still end in END_OF_INPUT.
TEST(Lexer, EveryPrefixEndsCleanly) {
    const std::string source =
        "#ef #f #m a.b:n:c x:y:n '''c\n''' \\\\ d\n\"s\\\"t\" user: q\r\n 1.2. && || -> += ++ <= "
        "clear( end: before: a.b. \\ '' # & | \"\\";
    // The bound is inclusive: n = 0 gives the empty source and n = size() the whole one. The steps
    // between cut every form at each of its bytes, such as ''' after one or two quotes.
    for (size_t n = 0; n <= source.size(); ++n) {
        // A string of its own and not a view into the source. With a view, a read past the end
        // would land on the next bytes of the source and no sanitizer would notice.
        const std::string prefix = source.substr(0, n);
        Lexer lexer(prefix, 1);
        std::vector<Token> tokens = lexer.tokenize();
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back().type, T::END_OF_INPUT);
        // Together with the check of the last token, a count of one shows that END_OF_INPUT never
        // appears in the middle, where a parser would stop early.
        int ends = 0;
        for (const Token& t : tokens) ends += t.type == T::END_OF_INPUT;
        EXPECT_EQ(ends, 1);
    }
}

} // namespace
