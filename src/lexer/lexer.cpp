#include "lexer/lexer.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstddef>
#include <string_view>
#include <system_error>

#include "diag/error.h"

namespace {

// Character classes of the classic locale, on bytes: anything outside ASCII is
// neither a letter nor white space, so UTF-8 text outside strings vanishes.
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isWordChar(unsigned char c) { return isLetter(c) || isDigit(c) || c == '_'; }
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct Keyword {
    std::string_view word;     // lower case
    TokenType type;
    std::string_view canonical; // token text for chain built-ins; empty = the word as written
    int32_t logic = 0;
};

// Every word with a meaning of its own. Comparison is on the lower-cased word.
constexpr Keyword KEYWORDS[] = {
    {"when", TokenType::WHEN, {}},          {"then", TokenType::THEN, {}},
    {"else", TokenType::ELSE, {}},          {"true", TokenType::BOOLEAN, {}, 1},
    {"write", TokenType::WRITE, {}},        {"false", TokenType::BOOLEAN, {}, 0},
    {"maybe", TokenType::BOOLEAN, {}, 2},   {"writes", TokenType::WRITES, {}},
    {"repeat", TokenType::REPEAT, {}},      {"if", TokenType::IF, {}},
    {"to", TokenType::TO, {}},              {"attach", TokenType::ATTACH, {}},
    {"as", TokenType::AS, {}},              {"include", TokenType::INCLUDE, {}},
    {"only", TokenType::ONLY, {}},          {"except", TokenType::EXCEPT, {}},
    {"const", TokenType::CONST, {}},        {"clear", TokenType::CLEAR, {}},
    {"cls", TokenType::CLEAR, {}},          {"info", TokenType::INFO, {}},
    {"return", TokenType::RETURN, {}},      {"break", TokenType::BREAK, {}},
    {"continue", TokenType::CONTINUE, {}},  {"len", TokenType::CHAIN_FUNC, "len"},
    {"sort", TokenType::CHAIN_FUNC, "sort"}, {"merge", TokenType::CHAIN_FUNC, "merge"},
    {"unique", TokenType::CHAIN_FUNC, "unique"}, {"self", TokenType::CHAIN_FUNC, "self"},
    {"sum", TokenType::CHAIN_FUNC, "sum"},  {"avg", TokenType::CHAIN_FUNC, "avg"},
    {"cmax", TokenType::CHAIN_FUNC, "chainMax"}, {"cmin", TokenType::CHAIN_FUNC, "chainMin"},
    {"reverse", TokenType::CHAIN_FUNC, "reverse"}, {"contains", TokenType::CHAIN_FUNC, "contains"},
    {"indexof", TokenType::CHAIN_FUNC, "indexOf"}, {"join", TokenType::CHAIN_FUNC, "join"},
    {"check", TokenType::CHECK, {}},        {"end", TokenType::END, {}},
    {"alias", TokenType::ALIAS, {}},        {"dealias", TokenType::DEALIAS, {}},
    {"exe", TokenType::EXE, {}},
};

// Every word is looked up, so the keywords are kept by first letter: a word
// is compared with a handful of them at most.
const Keyword* findKeyword(std::string_view lowerWord) {
    static const auto byFirstLetter = [] {
        std::array<std::vector<const Keyword*>, 26> buckets;
        for (const Keyword& k : KEYWORDS) buckets[static_cast<size_t>(k.word[0] - 'a')].push_back(&k);
        return buckets;
    }();
    if (lowerWord.empty() || lowerWord[0] < 'a' || lowerWord[0] > 'z') return nullptr;
    for (const Keyword* k : byFirstLetter[static_cast<size_t>(lowerWord[0] - 'a')])
        if (k->word == lowerWord) return k;
    return nullptr;
}

// The lexer seen by the scanning rules: every read goes through at() or has
// a bound check, and positions are size_t so that no index arithmetic can
// overflow.
struct Scanner {
    Lexer& lexer;
    std::string_view src;
    size_t& pos;
    int32_t& line;

    explicit Scanner(Lexer& lexer) : lexer(lexer), src(lexer.source), pos(lexer.pos), line(lexer.line) {}

    bool atEnd() const { return pos >= src.size(); }
    size_t remaining() const { return pos < src.size() ? src.size() - pos : 0; }
    // The byte at pos + ahead, or 0 past the end (0 matches no rule that reads ahead).
    unsigned char at(size_t ahead = 0) const {
        return pos + ahead < src.size() ? static_cast<unsigned char>(src[pos + ahead]) : 0;
    }
    bool startsWith(std::string_view s) const { return remaining() >= s.size() && src.substr(pos, s.size()) == s; }
    void newLine() {
        if (line < INT32_MAX) ++line;
    }
    // The source from `start` to the cursor.
    std::string_view since(size_t start) const { return src.substr(start, pos - start); }
    Token& emit(TokenType type, std::string_view text) {
        Token& t = lexer.queued[(lexer.queuedFirst + lexer.queuedCount++) % 2];
        t = Token{};
        t.type = type;
        t.text = text;
        t.line = line;
        return t;
    }
    std::string_view readWordRun() {
        size_t start = pos;
        while (!atEnd() && isWordChar(at())) ++pos;
        return since(start);
    }
};

// "..." with \" as the only escape. Line feeds inside count as lines; the
// token carries the line the string began on. Its text is the source between
// the quotes unless an escape makes it differ.
void readString(Scanner& s) {
    const int32_t startLine = s.line;
    ++s.pos;
    const size_t start = s.pos;
    bool escaped = false;
    while (!s.atEnd() && s.at() != '"') {
        if (s.at() == '\\' && s.at(1) == '"') {
            escaped = true;
            s.pos += 2;
        } else {
            if (s.at() == '\n') s.newLine();
            ++s.pos;
        }
    }
    std::string_view text = s.since(start);
    if (escaped) {
        std::string& plain = s.lexer.unescaped.emplace_back();
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') ++i;
            plain += text[i];
        }
        text = plain;
    }
    if (s.atEnd())
        s.lexer.unterminated = true;
    else
        ++s.pos;
    s.emit(TokenType::STRING, text).line = startLine;
}

// user: then the raw rest of the line as the prompt text.
void readUserInput(Scanner& s) {
    s.emit(TokenType::USER_INPUT, s.src.substr(s.pos, 5));
    s.pos += 5;
    size_t start = s.pos;
    while (!s.atEnd() && s.at() != '\n' && s.at() != '\r') ++s.pos;
    s.emit(TokenType::USER_INPUT_TEXT, s.since(start));
}

// After a name (begun at `start`) whose colon has been skipped: name:n,
// name:n:member or name:member. Each is written as it reads in the source.
void readChainSuffix(Scanner& s, size_t start, std::string_view name) {
    std::string_view member = s.readWordRun();
    if (member == "n") {
        if (!s.atEnd() && s.at() == ':') {
            ++s.pos;
            s.readWordRun();
            s.emit(TokenType::CHAIN_N_MEMBER, s.since(start));
        } else {
            s.emit(TokenType::CHAIN_N, name);
        }
        return;
    }
    s.emit(TokenType::CHAIN_MEMBER, s.since(start));
}

void readDottedName(Scanner& s, size_t start) {
    ++s.pos; // the dot
    s.readWordRun();
    std::string_view dotted = s.since(start);
    if (!s.atEnd() && s.at() == ':') {
        ++s.pos;
        readChainSuffix(s, start, dotted);
        return;
    }
    s.emit(TokenType::DOTTED_NAME, dotted);
}

// A word directly followed by a colon: most words lose their keyword meaning.
void readColonForm(Scanner& s, size_t start, std::string_view word, std::string_view lowerWord) {
    if (lowerWord == "end") {
        s.emit(TokenType::END, word);
        ++s.pos;
    } else if (lowerWord == "when" || lowerWord == "then") {
        s.emit(lowerWord == "when" ? TokenType::WHEN : TokenType::THEN, word);
    } else if (lowerWord == "before" || lowerWord == "after") {
        ++s.pos;
        if (lowerWord == "before")
            s.emit(TokenType::BEFORE, "before:");
        else
            s.emit(TokenType::AFTER, "after:");
    } else {
        ++s.pos;
        if (!s.atEnd() && (isLetter(s.at()) || s.at() == '_')) {
            readChainSuffix(s, start, word);
        } else {
            s.emit(TokenType::IDENTIFIER, word);
            s.emit(TokenType::COLON, ":");
        }
    }
}

// Long enough for every keyword; a longer word is no keyword.
constexpr size_t LONGEST_KEYWORD = 8;
// What readWord and findKeyword rely on.
constexpr bool keywordsFit() {
    for (const Keyword& k : KEYWORDS)
        if (k.word.empty() || k.word.size() > LONGEST_KEYWORD || k.word[0] < 'a' || k.word[0] > 'z') return false;
    return true;
}
static_assert(keywordsFit());

void readWord(Scanner& s) {
    const size_t start = s.pos;
    std::string_view word = s.readWordRun();
    char lowered[LONGEST_KEYWORD + 1] = {};
    size_t kept = word.size() <= LONGEST_KEYWORD ? word.size() : LONGEST_KEYWORD + 1;
    for (size_t i = 0; i < kept && i < word.size(); ++i) lowered[i] = lower(word[i]);
    // A word past the longest keyword stays too long to match any.
    std::string_view lowerWord(lowered, kept);

    if (!s.atEnd() && s.at() == '.') return readDottedName(s, start);
    if (!s.atEnd() && s.at() == ':') return readColonForm(s, start, word, lowerWord);

    const Keyword* k = findKeyword(lowerWord);
    // clear( is the file operation of that name, not the screen statement.
    bool clearCall = lowerWord == "clear" && !s.atEnd() && s.at() == '(';
    if (!k || clearCall) {
        s.emit(TokenType::IDENTIFIER, word);
        return;
    }
    Token& t = s.emit(k->type, k->canonical.empty() ? word : k->canonical);
    t.logicValue = k->logic;
}

void reportOutOfRange(Scanner& s, std::string_view text) {
    if (s.lexer.reporter)
        s.lexer.reporter->syntax(INVALID_SYNTAX, s.line, " Number out of range: '" + std::string(text) + "'");
    s.lexer.hadError = true;
}

// Digits and dots; with a dot the value is that of the longest leading decimal
// number (1.2.3 reads 1.2, 3. reads 3.0). No sign, no exponent.
void readNumber(Scanner& s) {
    size_t start = s.pos;
    while (!s.atEnd() && (isDigit(s.at()) || s.at() == '.')) ++s.pos;
    std::string_view text = s.since(start);
    size_t firstDot = text.find('.');

    if (firstDot == std::string_view::npos) {
        int64_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        (void)end;
        if (ec != std::errc()) {
            reportOutOfRange(s, text);
            value = 0;
        }
        s.emit(TokenType::INTEGER, text).intValue = value;
        return;
    }

    size_t numberEnd = firstDot + 1;
    while (numberEnd < text.size() && isDigit(static_cast<unsigned char>(text[numberEnd]))) ++numberEnd;
    double value = 0.0;
    // from_chars needs a digit after the point to take it, so "3." converts as "3".
    size_t convertEnd = (numberEnd == firstDot + 1) ? firstDot : numberEnd;
    auto [end, ec] = std::from_chars(text.data(), text.data() + convertEnd, value, std::chars_format::fixed);
    (void)end;
    if (ec != std::errc()) {
        reportOutOfRange(s, text);
        value = 0.0;
    }
    s.emit(TokenType::FLOAT, text).floatValue = value;
}

// Returns false when the byte starts no operator.
bool readOperator(Scanner& s) {
    unsigned char c = s.at();
    unsigned char next = s.at(1);
    bool hasNext = s.remaining() >= 2;
    auto two = [&](TokenType type) {
        s.emit(type, s.src.substr(s.pos, 2));
        s.pos += 2;
    };
    auto one = [&](TokenType type) {
        s.emit(type, s.src.substr(s.pos, 1));
        s.pos += 1;
    };
    switch (c) {
    case '=': hasNext && next == '=' ? two(TokenType::EQUAL_EQUAL) : one(TokenType::ASSIGN); return true;
    case '!': hasNext && next == '=' ? two(TokenType::NOT_EQUAL) : one(TokenType::NOT); return true;
    case '<': hasNext && next == '=' ? two(TokenType::LESS_EQUAL) : one(TokenType::LESS); return true;
    case '>': hasNext && next == '=' ? two(TokenType::GREATER_EQUAL) : one(TokenType::GREATER); return true;
    case '+':
        if (hasNext && next == '=') two(TokenType::PLUS_ASSIGN);
        else if (hasNext && next == '+') two(TokenType::PLUS_PLUS);
        else one(TokenType::PLUS);
        return true;
    case '-':
        if (hasNext && next == '=') two(TokenType::MINUS_ASSIGN);
        else if (hasNext && next == '-') two(TokenType::MINUS_MINUS);
        else if (hasNext && next == '>') two(TokenType::ARROW);
        else one(TokenType::MINUS);
        return true;
    case '&':
    case '|':
        // Only the doubled form means something; a lone one is dropped.
        if (hasNext && next == c) two(c == '&' ? TokenType::AND : TokenType::OR);
        else s.pos += 1;
        return true;
    case '*': one(TokenType::STAR); return true;
    case '/': one(TokenType::SLASH); return true;
    case '%': one(TokenType::PERCENT); return true;
    case '^': one(TokenType::CARET); return true;
    case '(': one(TokenType::LPAREN); return true;
    case ')': one(TokenType::RPAREN); return true;
    case '[': one(TokenType::LBRACKET); return true;
    case ']': one(TokenType::RBRACKET); return true;
    case ',': one(TokenType::COMMA); return true;
    case ';': one(TokenType::SEMICOLON); return true;
    case ':': one(TokenType::COLON); return true;
    case '.': one(TokenType::DOT); return true;
    default: return false;
    }
}

// ''' ... ''' counts the lines it spans. An unterminated comment stops when
// fewer than three bytes remain, and those last bytes are lexed normally.
void skipBlockComment(Scanner& s) {
    s.pos += 3;
    while (s.remaining() >= 3) {
        if (s.startsWith("'''")) {
            s.pos += 3;
            return;
        }
        if (s.at() == '\n') s.newLine();
        ++s.pos;
    }
    s.lexer.unterminated = true;
}

// Comments, function and modifier markers; any other byte is dropped.
void readSpecial(Scanner& s) {
    if (s.startsWith("'''")) return skipBlockComment(s);
    if (s.startsWith("\\\\")) {
        while (!s.atEnd() && s.at() != '\n') ++s.pos;
        return;
    }
    if (s.startsWith("#ef")) {
        s.emit(TokenType::FUNC_END, "#ef");
        s.pos += 3;
        return;
    }
    if (s.startsWith("#f")) {
        s.emit(TokenType::FUNC_START, "#f");
        s.pos += 2;
        return;
    }
    if (s.startsWith("#m")) {
        s.emit(TokenType::MODIFIER_START, "#m");
        s.pos += 2;
        return;
    }
    ++s.pos;
}

} // namespace

std::vector<std::string_view> lexerKeywords() {
    std::vector<std::string_view> words;
    for (const Keyword& k : KEYWORDS) words.push_back(k.word);
    return words;
}

std::vector<std::string_view> Lexer::keywordWords() {
    std::vector<std::string_view> words;
    for (const Keyword& k : KEYWORDS) words.push_back(k.word);
    return words;
}

namespace {

// One step of the scanner from the cursor: white space, a comment or a
// dropped byte make no token, anything else one or two.
void scanStep(Scanner& s) {
    unsigned char c = s.at();
    if (c == '\n') {
        s.newLine();
        ++s.pos;
    } else if (isSpace(c)) {
        ++s.pos;
    } else if (c == '"') {
        readString(s);
    } else if (s.startsWith("user:")) {
        readUserInput(s);
    } else if (isLetter(c) || c == '_') {
        readWord(s);
    } else if (isDigit(c)) {
        readNumber(s);
    } else if (!readOperator(s)) {
        readSpecial(s);
    }
}

} // namespace

Token Lexer::next() {
    Scanner s(*this);
    while (queuedCount == 0) {
        if (ended) return queued[queuedFirst]; // the END_OF_INPUT token, kept in place
        if (s.atEnd()) {
            s.emit(TokenType::END_OF_INPUT, "");
            ended = true;
        } else {
            scanStep(s);
        }
    }
    Token token = queued[queuedFirst];
    --queuedCount;
    if (!ended || queuedCount > 0) queuedFirst = (queuedFirst + 1) % 2;
    return token;
}

std::vector<Token> Lexer::tokenize() & {
    std::vector<Token> tokens;
    do tokens.push_back(next());
    while (tokens.back().type != TokenType::END_OF_INPUT);
    return tokens;
}

namespace {

// A number's text is a run of digits and dots, and one of 18 bytes or fewer
// always fits: an integer below 10^18, a float far from the ends of a double.
constexpr size_t LONGEST_SAFE_NUMBER = 18;

bool mayHoldLongNumber(std::string_view text) {
    size_t run = 0;
    for (char c : text) {
        run = (isDigit(static_cast<unsigned char>(c)) || c == '.') ? run + 1 : 0;
        if (run > LONGEST_SAFE_NUMBER) return true;
    }
    return false;
}

} // namespace

bool Lexer::scanClean() {
    if (!mayHoldLongNumber(source.substr(pos))) return true;
    while (next().type != TokenType::END_OF_INPUT) {
    }
    return !hadError;
}
