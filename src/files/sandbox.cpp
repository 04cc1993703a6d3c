// The sandbox folder, handle numbering, create and close.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "diag/error.h"
#include "files/file_ops.h"
#include "platform/paths.h"
#include "platform/files.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// Long enough for any sensible path, short enough that a suffix keeps the
// name under the 255 bytes a file name may have.
constexpr size_t MAX_NAME_BYTES = 200;

void report(const FileTable& files, const std::string& detail) {
    files.reporter.runtime(INVALID_OPERATION, 0, detail);
}

bool workingCopyInUse(const FileTable& files, const std::string& sandboxPath) {
    return std::any_of(files.openFiles.begin(), files.openFiles.end(), [&](const FileHandle& f) {
        return (f.isOpen || f.keptCopy) && f.sandboxPath == sandboxPath;
    });
}

// Two open paths that differ only in the replaced characters ("a/b", "a_b")
// would otherwise share one working copy and overwrite each other's changes;
// so would a new handle and the copy a failed save kept.
std::string uniqueWorkingCopy(const FileTable& files, const std::string& dir, const std::string& name) {
    std::string base = dir + "/" + name;
    std::string candidate = base;
    for (int n = 2; workingCopyInUse(files, candidate); ++n) candidate = base + "_" + std::to_string(n);
    return candidate;
}

// Copies the target into the sandbox, or starts an empty working copy when
// there is no target yet (the target itself is made by close). False, after
// the report, when a target is there but cannot be copied whole: a handle on
// a part of it would save that part over the whole at close.
bool fillWorkingCopy(const FileTable& files, const std::string& path, const std::string& sandboxPath) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        std::ofstream empty(sandboxPath, std::ios::binary | std::ios::trunc);
        return true;
    }
    if (!ec) fs::copy_file(path, sandboxPath, fs::copy_options::overwrite_existing, ec);
    if (!ec) return true;
    report(files, " Cannot read '" + path + "': " + ec.message());
    fs::remove(sandboxPath, ec);
    return false;
}

} // namespace

std::string FileOps::workingCopyName(const std::string& path) {
    std::string name = path;
    // NUL ends a name for the system, so it would join names the script keeps apart.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';
    if (name.size() > MAX_NAME_BYTES) name.erase(0, name.size() - MAX_NAME_BYTES);
    // "", "." and ".." would name the sandbox folder or its parent.
    if (name.find_first_not_of('.') == std::string::npos) {
        std::replace(name.begin(), name.end(), '.', '_');
        if (name.empty()) name = "_";
    }
    return name;
}

FileHandle* FileOps::openHandle(FileTable& files, int32_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= files.openFiles.size()) return nullptr;
    FileHandle& f = files.openFiles[static_cast<size_t>(handle)];
    return f.isOpen ? &f : nullptr;
}

int32_t FileOps::countLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int32_t count = 0;
    while (count < std::numeric_limits<int32_t>::max() && std::getline(in, line)) ++count;
    return count;
}

std::string FileOps::getSandboxDir(FileTable& files) {
    std::string dir = files.sandboxDir;
    if (dir.empty()) {
        std::string temp = platform::tempDirectory();
        if (temp.empty()) {
            report(files, "Cannot find the temporary folder for the sandbox");
            return std::string();
        }
        dir = temp + "/merok_tmp_" + std::to_string(platform::processId());
    }
    // Checked on every call: the folder may have been removed or replaced
    // since, and working copies must never land anywhere else.
    std::string refusal = platform::makePrivateFolder(dir);
    if (!refusal.empty()) {
        report(files, "Cannot use sandbox folder '" + dir + "': " + refusal);
        return std::string();
    }
    files.sandboxDir = dir;
    return dir;
}

int32_t FileOps::create(FileTable& files, const std::string& path) {
    if (platform::hasNulByte(path)) {
        report(files, "Cannot open '" + platform::shownPath(path) + "': the path contains a NUL byte");
        return -1;
    }
    if (!platform::pathAllowed(path)) {
        report(files, "Cannot open '" + path + "' here");
        return -1;
    }
    std::string dir = getSandboxDir(files);
    if (dir.empty()) return -1;
    // The same file opened twice while open shares one handle and its reading position.
    for (size_t i = 0; i < files.openFiles.size(); ++i)
        if (files.openFiles[i].isOpen && files.openFiles[i].path == path) return static_cast<int32_t>(i);
    if (files.openFiles.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;

    FileHandle handle;
    handle.path = path;
    handle.sandboxPath = uniqueWorkingCopy(files, dir, workingCopyName(path));
    if (!fillWorkingCopy(files, path, handle.sandboxPath)) {
        cleanupSandboxDirIfEmpty(files);
        return -1;
    }
    handle.isOpen = true;
    handle.lineCount = countLines(handle.sandboxPath);
    files.openFiles.push_back(std::move(handle));
    return static_cast<int32_t>(files.openFiles.size() - 1);
}

void FileOps::close(FileTable& files, int32_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= files.openFiles.size()) {
        report(files, "Invalid file handle");
        return;
    }
    FileHandle& f = files.openFiles[static_cast<size_t>(handle)];
    if (f.stream.is_open()) f.stream.close();
    if (!f.isOpen) {
        report(files, "File handle already closed");
        return;
    }
    f.isOpen = false;
    std::string failure = platform::replaceFile(f.path, f.sandboxPath);
    if (!failure.empty()) {
        // The handle is closed either way, but the script's changes stay
        // where the user can take them from.
        f.keptCopy = true;
        report(files, "Cannot save '" + f.path + "': " + failure + "; the changes are kept in '" + f.sandboxPath + "'");
        return;
    }
    std::error_code ec;
    fs::remove(f.sandboxPath, ec);
    cleanupSandboxDirIfEmpty(files);
}

void FileOps::discardOpenHandles(FileTable& files) {
    for (FileHandle& f : files.openFiles) {
        if (!f.isOpen) continue;
        if (f.stream.is_open()) f.stream.close();
        f.isOpen = false;
        if (f.written) files.reporter.warning("'" + f.path + "' was never closed and its changes were not saved");
        std::error_code ec;
        fs::remove(f.sandboxPath, ec);
    }
    cleanupSandboxDirIfEmpty(files);
}

void FileOps::cleanupSandboxDirIfEmpty(FileTable& files) {
    if (files.sandboxDir.empty()) return;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(files.sandboxDir, ec))) return;
    if (!fs::is_empty(files.sandboxDir, ec) || ec) return;
    if (fs::remove(files.sandboxDir, ec) && !ec) files.sandboxDir.clear();
}
