/*
 * Judges paths by their file type and their text, and makes NUL bytes visible for messages,
 * without opening any file.
 */
#include "platform/paths.h"

#include <sys/stat.h>

namespace platform {

bool isNonRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

std::string shownPath(std::string_view path) {
    std::string shown;
    for (char c : path) {
        if (c == '\0') shown += "\\0";
        else shown += c;
    }
    return shown;
}

#ifdef MEROK_FUZZING
bool pathAllowed(std::string_view path) {
    if (!path.empty() && path.front() == '/') return false;
    if (hasNulByte(path)) return false;
    std::size_t start = 0;
    // The bound is inclusive so that an empty last part is still visited: "a/" ends with start at
    // 2, its size.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}
#endif

} // namespace platform
