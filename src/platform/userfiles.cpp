/*
 * replacePrivateFile makes the folders, fills a temporary file through writeAll and renames it
 * over the target last, so an earlier failure leaves the target untouched.
 */
#include "platform/userfiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Missing folders on the way are made closed to other users.
void makeFolders(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (std::filesystem::exists(folder, ec)) return;
    // Parents come first, since mkdir makes one level only.
    makeFolders(folder.parent_path());
    mkdir(folder.c_str(), 0700);
}

} // namespace

bool replacePrivateFile(const std::string& path, const std::string& text) {
    std::filesystem::path target(path);
    makeFolders(target.parent_path());
    std::string temporary = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open applies only to a file it creates, so fchmod sets it before any text
    // is written.
    bool written = fchmod(fd, 0600) == 0 && writeAll(fd, text);
    // close stands first in the test so that the descriptor is released even after a failed write.
    written = close(fd) == 0 && written;
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

} // namespace platform
