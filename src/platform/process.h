// The running process and its private folders.
#pragma once
#include <string>

namespace platform {

// The id of this process.
long processId();

// The system's folder for temporary files; empty when it cannot be determined.
std::string tempDirectory();

// Makes path a folder that only this user can enter (mode 0700), creating
// missing parents. A folder already there is accepted only when it is a real
// folder (a symbolic link is never followed), owned by this user and closed
// to everyone else; anything else is refused, so a name planted by another
// user in a shared temporary folder cannot redirect what is written into it.
// Returns an empty text on success, else why the folder was refused.
std::string makePrivateFolder(const std::string& path);

} // namespace platform
