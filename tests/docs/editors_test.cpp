// The editor grammars against the lexer: every word the lexer gives a meaning
// must be highlighted by both the Vim syntax and the TextMate grammar, and the
// forms that are not plain words must be covered too.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "lexer/lexer.h"

namespace {

std::string readSource(const std::string& relative) {
    std::ifstream in(std::string(MEROK_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The word on its own (not inside a longer name), compared in lower case as
// both grammars match keywords case-insensitively.
bool mentionsWord(const std::string& grammar, std::string_view word) {
    const std::string text = lowered(grammar);
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool startsWord = at == 0 || !isWordChar(text[at - 1]);
        const size_t end = at + word.size();
        if (startsWord && (end == text.size() || !isWordChar(text[end]))) return true;
    }
    return false;
}

struct Grammar {
    const char* path;
    // How the grammar writes the markers and forms that are no plain words.
    std::vector<std::string> forms;
};

const Grammar GRAMMARS[] = {
    {"editors/vim/syntax/merok.vim", {"#ef", "#[fm]", "before\\|after\\):", "user:", ":n", "'''", "\\\\\\\\"}},
    {"editors/vscode/syntaxes/merok.tmLanguage", {"#ef", "#[fm]", "(before|after|when|then|end):", "user:", ":n", "'''", "\\\\\\\\"}},
};

TEST(EditorGrammars, KnowEveryLexerKeyword) {
    ASSERT_FALSE(lexerKeywords().empty());
    for (const Grammar& grammar : GRAMMARS) {
        const std::string text = readSource(grammar.path);
        ASSERT_FALSE(text.empty()) << grammar.path << " is missing";
        for (std::string_view word : lexerKeywords())
            EXPECT_TRUE(mentionsWord(text, word)) << grammar.path << " does not highlight the keyword " << word;
        for (const std::string& form : grammar.forms)
            EXPECT_NE(text.find(form), std::string::npos) << grammar.path << " lacks the form " << form;
    }
}

TEST(EditorGrammars, ExtensionManifestPointsAtTheGrammar) {
    const std::string manifest = readSource("editors/vscode/package.json");
    EXPECT_NE(manifest.find("\"./syntaxes/merok.tmLanguage\""), std::string::npos);
    EXPECT_NE(manifest.find("\".mrk\""), std::string::npos);
    EXPECT_NE(manifest.find("\"source.merok\""), std::string::npos);
    EXPECT_NE(readSource("editors/vscode/syntaxes/merok.tmLanguage").find("<string>source.merok</string>"),
              std::string::npos);
}

} // namespace
