// The examples of a guide written in Markdown, as golden tests.
//
// A fenced block tagged `mrk` is a program; `session` is input piped to the
// shell. The blocks after it, up to the next program, say what it needs and
// gives:
//
//   ```output      its standard output (none: it must print nothing)
//   ```errors      its standard error (none: it must print nothing there)
//   ```input       its standard input
//
// and a block tagged `file NAME`, written before a program, is a file the
// program finds in its folder (NAME may hold folders). Other blocks (`text`,
// untagged) are only shown. Outputs are compared without colour sequences.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct GuideExample {
    int line = 0;               // of the program's opening fence
    int section = 0;            // the number of "## " headings before it
    std::string heading;        // the last heading before it
    bool session = false;       // piped to the shell rather than run as a script
    std::string program;
    std::string output;
    std::string errors;
    std::string input;
    std::vector<std::pair<std::string, std::string>> files;
};

struct GuideParse {
    std::vector<GuideExample> examples;
    std::vector<std::string> problems; // "line N: ..." for blocks that cannot be used
};

GuideParse parseGuide(const std::string& markdown);

// Text without ANSI escape sequences (CSI sequences such as colours and cls).
std::string withoutEscapes(const std::string& text);
