#include "platform/process.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

std::string systemText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Why an entry that already exists at path is not a folder we may use, or
// an empty text when it is one.
std::string checkExistingFolder(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return systemText(errno);
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != geteuid()) return "it belongs to another user";
    if ((st.st_mode & 077) != 0) return "it is open to other users";
    return std::string();
}

} // namespace

long processId() { return static_cast<long>(getpid()); }

std::string tempDirectory() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return std::string();
    return dir.string();
}

std::string makePrivateFolder(const std::string& path) {
    if (path.empty()) return systemText(ENOENT);
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec); // mkdir reports what matters
    if (mkdir(path.c_str(), 0700) == 0) {
        // The umask may have taken the owner's own bits away.
        if (chmod(path.c_str(), 0700) != 0) return systemText(errno);
        return std::string();
    }
    if (errno != EEXIST) return systemText(errno);
    return checkExistingFolder(path);
}

} // namespace platform
