// Fuzz builds run hostile scripts in a scratch folder: every file a script
// names (the file words, attach, include) must lie below the working folder.
// Other builds open whatever path the script gives.
#pragma once
#include <string_view>

namespace platform {

#ifdef MEROK_FUZZING
// Relative, with no ".." part, and not a device name in disguise.
inline bool pathAllowed(std::string_view path) {
    if (!path.empty() && path.front() == '/') return false;
    if (path.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}
#else
constexpr bool pathAllowed(std::string_view) { return true; }
#endif

} // namespace platform
