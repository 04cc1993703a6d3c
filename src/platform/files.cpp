#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

namespace platform {

namespace {

// As many links as the system itself follows before it gives up.
constexpr int MAX_LINK_HOPS = 40;

std::string systemText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Holds back the signals that would end the process, for as long as it lives;
// one that arrives meanwhile is delivered when it ends.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
        sigprocmask(SIG_BLOCK, &held, &saved_);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// A file descriptor closed when it goes out of scope (unless released).
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and tells whether the system took every byte.
    bool closeNow() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The file a path finally names: symbolic links in its last part are
// followed (a dangling one to where it points). Fails with ELOOP on a cycle.
bool followLinks(const std::string& path, std::string& resolved, int& error) {
    std::filesystem::path current = path;
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = current.string();
            return true;
        }
        char buffer[PATH_MAX];
        ssize_t length = readlink(current.c_str(), buffer, sizeof buffer);
        if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) {
            // A link text that fills the buffer may have been cut short.
            error = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        std::filesystem::path link(std::string(buffer, static_cast<size_t>(length)));
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    error = ELOOP;
    return false;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool copyContents(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!writeAll(to, buffer, static_cast<size_t>(got))) return false;
    }
}

mode_t currentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The new file's permission bits and owner: the target's when there is one,
// else those a newly created file gets.
void takeTargetsMode(int fd, bool exists, const struct stat& target) {
    if (exists) {
        // Changing the owner may clear set-id bits, so the mode comes after it;
        // an owner we may not give the file to leaves it ours.
        [[maybe_unused]] int owned = fchown(fd, target.st_uid, target.st_gid);
        fchmod(fd, target.st_mode & 07777);
    } else {
        fchmod(fd, 0666 & ~currentUmask());
    }
}

void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

// Writes source into a fresh file beside target; its name comes back in temp.
std::string writeBeside(const std::string& folder, const std::string& source, bool exists,
                        const struct stat& target, std::string& temp) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return systemText(errno);
    temp = folder + "/.merok-save-XXXXXX";
    Descriptor out(mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) {
        temp.clear();
        return systemText(errno);
    }
    takeTargetsMode(out.get(), exists, target);
    if (!copyContents(in.get(), out.get()) || fsync(out.get()) != 0 || !out.closeNow()) return systemText(errno);
    return std::string();
}

} // namespace

std::string replaceFile(const std::string& target, const std::string& source) {
    EndingSignalsHeld held;
    std::string real;
    int error = 0;
    if (!followLinks(target, real, error)) return systemText(error);
    struct stat st {};
    bool exists = lstat(real.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? systemText(EISDIR) : "it is not a regular file";
    // Renaming needs only the folder's permission; a file the user may not
    // write stays protected as it would be from writing it in place.
    if (exists && access(real.c_str(), W_OK) != 0) return systemText(errno);

    std::string folder = std::filesystem::path(real).parent_path().string();
    if (folder.empty()) folder = ".";
    std::string temp;
    std::string failure = writeBeside(folder, source, exists, st, temp);
    if (failure.empty() && ::rename(temp.c_str(), real.c_str()) != 0) failure = systemText(errno);
    if (!failure.empty()) {
        if (!temp.empty()) ::unlink(temp.c_str());
        return failure;
    }
    syncFolder(folder);
    return std::string();
}

std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string data;
    char buffer[65536];
    try {
        while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
            if (data.size() + static_cast<std::size_t>(file.gcount()) > limit) return std::nullopt;
            data.append(buffer, static_cast<std::size_t>(file.gcount()));
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (file.bad()) return std::nullopt;
    return data;
}

} // namespace platform
