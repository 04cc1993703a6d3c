// Reading and writing an open handle's working copy.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include "files/file_ops.h"
#include "vm/vm.h"

namespace {

constexpr int32_t MAX_COUNT = std::numeric_limits<int32_t>::max();

void report(const std::string& detail) { MerokError::runtime(INVALID_OPERATION, 0, detail); }

// The empty-text result of a read that has nothing to give.
Value emptyText() { return Value::string(Str()); }

FileHandle* handleOrReport(MerokVM& vm, int32_t handle, const char* message = "Invalid or closed file handle") {
    FileHandle* f = FileOps::openHandle(vm, handle);
    if (!f) report(message);
    return f;
}

bool readWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void rewrite(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void addLine(int32_t& count) {
    if (count < MAX_COUNT) ++count;
}

void addLines(int32_t& count, int64_t lines) { count = static_cast<int32_t>(std::min<int64_t>(count + lines, MAX_COUNT)); }

// The lines a text adds when written with a line end after it: one for each
// line end inside it, and one for the last.
int64_t linesOf(const std::string& text) { return std::count(text.begin(), text.end(), '\n') + 1; }

// Whether the file is empty or its last byte is a line end (a file that
// cannot be read counts as empty).
bool endsLineOrIsEmpty(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0) return true;
    in.seekg(-1, std::ios::end);
    char last = '\n';
    in.get(last);
    return last == '\n';
}

// Line n (counted from 1) of the file, or false when it has fewer lines.
bool lineNumber(const std::string& path, int32_t n, std::string& line) {
    if (n < 1) return false;
    std::ifstream in(path, std::ios::binary);
    for (int32_t i = 1; std::getline(in, line); ++i)
        if (i == n) return true;
    return false;
}

// After the stream has met the end, lines added since then ("la", "fa") are
// read by a fresh stream that skips the lines already handed out. When even
// that finds none, the handle learns that the file is shorter than it
// thought, so that a loop waiting for eof() ends.
bool readAfterEnd(FileHandle& f, std::string& line) {
    if (f.cursor >= f.lineCount) return false;
    f.stream.close();
    f.stream.clear();
    f.stream.open(f.sandboxPath, std::ios::binary);
    for (int32_t i = 0; i < f.cursor; ++i) {
        if (!std::getline(f.stream, line)) break;
    }
    if (f.stream && std::getline(f.stream, line)) return true;
    f.lineCount = f.cursor;
    return false;
}

} // namespace

Value FileOps::readLine(MerokVM& vm, int32_t handle) {
    FileHandle* f = handleOrReport(vm, handle);
    if (!f) return emptyText();
    if (!f->stream.is_open()) {
        f->stream.clear();
        f->stream.open(f->sandboxPath, std::ios::binary);
    }
    std::string line;
    if (!std::getline(f->stream, line) && !readAfterEnd(*f, line)) return emptyText();
    addLine(f->cursor);
    return stringToValue(line);
}

Value FileOps::readAll(MerokVM& vm, int32_t handle) {
    FileHandle* f = handleOrReport(vm, handle);
    if (!f) return emptyText();
    std::string text;
    readWhole(f->sandboxPath, text);
    return Value::string(std::move(text));
}

bool FileOps::isEof(MerokVM& vm, int32_t handle) {
    FileHandle* f = openHandle(vm, handle);
    return !f || f->cursor >= f->lineCount;
}

Value FileOps::fetch(MerokVM& vm, int32_t handle, const std::string& mode, int32_t n, int32_t m) {
    FileHandle* f = handleOrReport(vm, handle, "fetch() invalid file handle");
    if (!f) return emptyText();
    {
        std::ifstream probe(f->sandboxPath, std::ios::binary);
        if (!probe) return emptyText();
    }
    std::string text;
    if (mode == "c") {
        // Too short a content gives nothing, unlike "lc", which then gives the whole line.
        if (!readWhole(f->sandboxPath, text) || n < 1 || text.size() < static_cast<size_t>(n)) return emptyText();
        text.resize(static_cast<size_t>(n));
        return Value::string(std::move(text));
    }
    if (mode == "l" || mode == "lc") {
        if (!lineNumber(f->sandboxPath, n, text)) return emptyText();
        if (mode == "lc" && m >= 1 && text.size() >= static_cast<size_t>(m)) text.resize(static_cast<size_t>(m));
        return Value::string(std::move(text));
    }
    if (mode == "count") return Value::integer(countLines(f->sandboxPath));
    return emptyText();
}

void FileOps::plus(MerokVM& vm, int32_t handle, const std::string& content, const std::string& mode) {
    FileHandle* f = handleOrReport(vm, handle);
    if (!f) return;
    if (mode == "la") {
        // After clear() with a line text the last line has no line end; the
        // new text must not be joined to it.
        bool needsLineEnd = !endsLineOrIsEmpty(f->sandboxPath);
        std::ofstream out(f->sandboxPath, std::ios::binary | std::ios::app);
        if (!out) return;
        if (needsLineEnd) out << '\n';
        out << content << '\n';
        addLines(f->lineCount, linesOf(content));
        f->written = true;
    } else if (mode == "fa") {
        std::string old;
        readWhole(f->sandboxPath, old);
        std::ofstream out(f->sandboxPath, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << content << '\n' << old;
        addLines(f->lineCount, linesOf(content));
        f->written = true;
    } else if (mode == "raw") {
        rewrite(f->sandboxPath, content);
        f->stream.close();
        f->lineCount = countLines(f->sandboxPath);
        f->cursor = 0;
        f->written = true;
    } else {
        report("plus() invalid mode: '" + mode + "'");
    }
}

void FileOps::clear(MerokVM& vm, int32_t handle) {
    FileHandle* f = handleOrReport(vm, handle);
    if (!f) return;
    rewrite(f->sandboxPath, std::string());
    f->stream.close();
    f->cursor = 0;
    f->lineCount = 0;
    f->written = true;
}

void FileOps::clearLine(MerokVM& vm, int32_t handle, const std::string& text) {
    FileHandle* f = handleOrReport(vm, handle);
    if (!f) return;
    std::string kept;
    int32_t keptCount = 0;
    {
        std::ifstream in(f->sandboxPath, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(text) != std::string::npos) continue;
            if (keptCount > 0) kept += '\n';
            kept += line;
            addLine(keptCount);
        }
    }
    rewrite(f->sandboxPath, kept);
    f->written = true;
    f->stream.close();
    f->lineCount = keptCount;
    if (f->cursor > keptCount) f->cursor = keptCount;
}
