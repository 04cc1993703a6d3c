/*
 * Reads Markdown line by line and turns its fenced blocks into examples; a second function strips
 * terminal escape sequences from text. parseGuide gathers each block whole into a Fence, then
 * hands it to a local lambda that starts an example, holds a file for the next one or fills a
 * stream of the current one. Faults are collected as problems and parsing goes on.
 */
#include "guide.h"

#include <sstream>

namespace {

struct Fence {
    int line = 0;
    std::string tag;   // the info string, trimmed
    std::string body;
};

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A fence may be indented (inside a list); its lines lose that indentation.
bool isFence(const std::string& line, size_t& indent) {
    indent = line.find_first_not_of(' ');
    return indent != std::string::npos && line.compare(indent, 3, "```") == 0;
}

// Takes off at most indent spaces, so deeper indentation survives: with indent 2, a line starting
// with four spaces keeps two.
std::string dropIndent(const std::string& line, size_t indent) {
    size_t n = 0;
    while (n < indent && n < line.size() && line[n] == ' ') ++n;
    return line.substr(n);
}

} // namespace

GuideParse parseGuide(const std::string& markdown) {
    GuideParse result;
    std::istringstream in(markdown);
    std::string line;
    int number = 0;
    int section = 0;
    std::string heading;
    std::vector<std::pair<std::string, std::string>> pendingFiles;
    GuideExample* current = nullptr;

    auto attach = [&](const Fence& fence) {
        const std::string& tag = fence.tag;
        if (tag == "mrk" || tag == "session") {
            GuideExample example;
            example.line = fence.line;
            example.section = section;
            example.heading = heading;
            example.session = tag == "session";
            example.program = fence.body;
            example.files = std::move(pendingFiles);
            // A moved-from vector has no guaranteed content; clearing it keeps these files off the
            // next program.
            pendingFiles.clear();
            result.examples.push_back(std::move(example));
            // push_back may move the earlier examples in memory, so the pointer is taken afresh
            // each time.
            current = &result.examples.back();
        } else if (tag.rfind("file ", 0) == 0) {
            pendingFiles.emplace_back(trim(tag.substr(5)), fence.body);
        } else if (tag == "output" || tag == "errors" || tag == "input") {
            if (!current) {
                result.problems.push_back("line " + std::to_string(fence.line) + ": a `" + tag +
                                          "` block with no program before it");
                return;
            }
            if (tag == "output") {
                current->output = fence.body;
            } else if (tag == "errors") {
                current->errors = fence.body;
            } else {
                current->input = fence.body;
            }
        }
    };

    while (std::getline(in, line)) {
        ++number;
        size_t indent = 0;
        if (!isFence(line, indent)) {
            if (line.rfind("#", 0) == 0) {
                heading = trim(line.substr(line.find_first_not_of('#')));
                // The space in the prefix keeps deeper headings out: "### " changes the heading
                // but not the section.
                if (line.rfind("## ", 0) == 0) ++section;
                current = nullptr; // outputs belong to a program of their own section
            }
            continue;
        }
        Fence fence;
        fence.line = number;
        fence.tag = trim(line.substr(indent + 3));
        bool closed = false;
        while (std::getline(in, line)) {
            ++number;
            size_t inner = 0;
            // Only a bare fence closes a block; one with a tag after the backticks stays in the
            // body as text.
            if (isFence(line, inner) && trim(line.substr(inner + 3)).empty()) {
                closed = true;
                break;
            }
            fence.body += dropIndent(line, indent) + "\n";
        }
        if (!closed) result.problems.push_back("line " + std::to_string(fence.line) + ": a block that is never closed");
        // An unclosed block is attached too, with the body read up to the end of the text.
        attach(fence);
    }
    if (!pendingFiles.empty()) result.problems.push_back("a `file` block with no program after it");
    return result;
}

std::string withoutEscapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // Steps past ESC and the bracket, then stops on the final byte, which the for loop's
            // own ++i skips: in ESC[32m that is the m.
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}
