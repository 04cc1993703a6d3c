// Checks on paths a script names, made before anything opens them.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// True when path names something that is there but is no regular file (after
// symbolic links): a folder reads as an empty file, and a FIFO or a device
// blocks or never ends. False for a regular file and for nothing at all.
bool isNonRegularFile(const std::string& path);

// The system reads a path only up to its first NUL byte, so a path holding
// one would name another file than the script wrote.
inline bool hasNulByte(std::string_view path) { return path.find('\0') != std::string_view::npos; }
// The path for a report, each NUL byte shown as \0.
std::string shownPath(std::string_view path);

#ifdef MEROK_FUZZING
// Fuzz builds run hostile scripts in a scratch folder: every file a script
// names (the file words, attach, include) must be relative, with no ".."
// part, so that it lies below the working folder.
bool pathAllowed(std::string_view path);
#else
constexpr bool pathAllowed(std::string_view) { return true; }
#endif

} // namespace platform
