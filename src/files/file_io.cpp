// Reading and writing an open handle's working copy.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "diag/error.h"
#include "files/file_ops.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t MAX_COUNT = std::numeric_limits<int32_t>::max();

void report(const FileTable& files, const std::string& detail) {
    files.reporter.runtime(INVALID_OPERATION, 0, detail);
}

// The empty-text result of a read that has nothing to give.
Value emptyText() { return Value::string(Str()); }

FileHandle* handleOrReport(FileTable& files, int32_t handle, const char* message = "Invalid or closed file handle") {
    FileHandle* f = FileOps::openHandle(files, handle);
    if (!f) report(files, message);
    return f;
}

bool readWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void reportUnwritten(const FileTable& files, const FileHandle& f, int error) {
    report(files, "Cannot write '" + f.path + "': " + std::error_code(error, std::generic_category()).message());
}

// Replaces the working copy's text whole, through a fresh file renamed over
// it: a write the disk cannot take leaves the copy as it was (close would
// otherwise save half of it over the target). False, after the report, then.
bool rewrite(const FileTable& files, const FileHandle& f, const std::string& text) {
    // No working copy name holds a colon, so this one is never another's.
    const std::string fresh = f.sandboxPath + ":new";
    errno = 0;
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (out) {
            std::error_code ec;
            fs::rename(fresh, f.sandboxPath, ec);
            if (!ec) return true;
            errno = ec.value();
        }
    }
    int error = errno != 0 ? errno : EIO;
    std::error_code ignored;
    fs::remove(fresh, ignored);
    reportUnwritten(files, f, error);
    return false;
}

// Adds text at the end of the working copy; a write the disk cannot take is
// cut off again, so the copy keeps its old text. False, after the report, then.
bool append(const FileTable& files, const FileHandle& f, const std::string& text) {
    std::error_code ec;
    const std::uintmax_t before = fs::file_size(f.sandboxPath, ec);
    errno = 0;
    std::ofstream out(f.sandboxPath, std::ios::binary | std::ios::app);
    out << text;
    out.close();
    if (out) return true;
    int error = errno != 0 ? errno : EIO;
    if (!ec) fs::resize_file(f.sandboxPath, before, ec);
    reportUnwritten(files, f, error);
    return false;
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

Value FileOps::readLine(FileTable& files, int32_t handle) {
    FileHandle* f = handleOrReport(files, handle);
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

Value FileOps::readAll(FileTable& files, int32_t handle) {
    FileHandle* f = handleOrReport(files, handle);
    if (!f) return emptyText();
    std::string text;
    readWhole(f->sandboxPath, text);
    return Value::string(std::move(text));
}

bool FileOps::isEof(FileTable& files, int32_t handle) {
    FileHandle* f = openHandle(files, handle);
    return !f || f->cursor >= f->lineCount;
}

Value FileOps::fetch(FileTable& files, int32_t handle, const std::string& mode, int32_t n, int32_t m) {
    FileHandle* f = handleOrReport(files, handle, "fetch() invalid file handle");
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

void FileOps::plus(FileTable& files, int32_t handle, const std::string& content, const std::string& mode) {
    FileHandle* f = handleOrReport(files, handle);
    if (!f) return;
    if (mode == "la") {
        // After clear() with a line text the last line has no line end; the
        // new text must not be joined to it.
        std::string line = endsLineOrIsEmpty(f->sandboxPath) ? std::string() : std::string(1, '\n');
        line.append(content).append(1, '\n');
        if (!append(files, *f, line)) return;
        addLines(f->lineCount, linesOf(content));
        f->written = true;
    } else if (mode == "fa") {
        std::string text = content + '\n';
        std::string old;
        readWhole(f->sandboxPath, old);
        if (!rewrite(files, *f, text.append(old))) return;
        addLines(f->lineCount, linesOf(content));
        f->written = true;
    } else if (mode == "raw") {
        if (!rewrite(files, *f, content)) return;
        f->stream.close();
        f->lineCount = countLines(f->sandboxPath);
        f->cursor = 0;
        f->written = true;
    } else {
        report(files, "plus() invalid mode: '" + mode + "'");
    }
}

void FileOps::clear(FileTable& files, int32_t handle) {
    FileHandle* f = handleOrReport(files, handle);
    if (!f) return;
    if (!rewrite(files, *f, std::string())) return;
    f->stream.close();
    f->cursor = 0;
    f->lineCount = 0;
    f->written = true;
}

void FileOps::clearLine(FileTable& files, int32_t handle, const std::string& text) {
    FileHandle* f = handleOrReport(files, handle);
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
    if (!rewrite(files, *f, kept)) return;
    f->written = true;
    f->stream.close();
    f->lineCount = keptCount;
    if (f->cursor > keptCount) f->cursor = keptCount;
}
