// Files that belong to the user running the program (settings, history).
#pragma once
#include <string>

namespace platform {

// Replaces the file at path with text, readable and writable by this user
// only (mode 0600), creating missing folders (mode 0700). The text goes to a
// new file beside it first, which then takes the old one's place, so the old
// file stays whole when writing fails. False when it could not be written.
bool replacePrivateFile(const std::string& path, const std::string& text);

} // namespace platform
