// Reading source files whole, and replacing a file so that no moment, crash
// or full disk can leave it half-written.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// Makes target hold a copy of source. The copy is written to a new file in
// the target's own folder, flushed to the disk, given the target's
// permission bits (and owner, where allowed) and renamed over the target, so
// the target is at every moment either as it was or as saved. When target is
// a symbolic link, the file it points to is the one replaced. An existing
// target that is not a regular file, or that the user may not write, is refused. The interrupt and the usual
// ending signals wait until the save is done. Returns an empty text on
// success, else why it failed (the system's text); the target is then as it was.
std::string replaceFile(const std::string& target, const std::string& source);

// The whole file, byte for byte, or nothing when it cannot be read: it cannot
// be opened, it is a folder (opening one succeeds, and only its first read
// fails), it holds more than limit bytes (a device such as /dev/zero never
// ends), or it does not fit in memory.
std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit);

} // namespace platform
