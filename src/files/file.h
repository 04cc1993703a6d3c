// File handles: every create() gets a working copy in the sandbox folder.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

class Reporter;

struct FileHandle {
    std::string path;        // the target file, as the script named it
    std::string sandboxPath; // the working copy
    bool isOpen = false;
    int32_t cursor = 0;      // lines handed out by line-by-line reading
    int32_t lineCount = 0;
    bool written = false;    // a write has changed the working copy
    bool keptCopy = false;   // a failed save left the working copy in the sandbox
    std::ifstream stream;    // line-by-line reading stream
};

// The files a session has open, by handle number, and its sandbox folder.
struct FileTable {
    explicit FileTable(Reporter& reporter) : reporter(reporter) {}
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    Reporter& reporter;
    std::vector<FileHandle> openFiles; // a closed handle keeps its number
    std::string sandboxDir;            // made on the first create()
};
