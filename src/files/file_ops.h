// Sandboxed files: every handle works on a private working copy.
//
// create() copies the target file into the sandbox folder (or starts an empty
// copy when there is none), every read and write works on that copy, and
// close() saves it back over the target. All of these report through
// MerokError and never throw.
#pragma once
#include <cstdint>
#include <string>

#include "files/file.h"
#include "vm/value.h"

class MerokVM;
struct Instruction;

struct FileOps {
    FileOps() = delete;

    // The sandbox folder, made (and checked to be ours) on every call; an
    // empty text, after a report, when it cannot be had.
    static std::string getSandboxDir(FileTable& files);
    // The handle number of path's working copy; -1 when there is no sandbox
    // or the target exists but cannot be copied into it whole.
    static int32_t create(FileTable& files, const std::string& path);
    // Saves the working copy over the target (see platform::replaceFile) and
    // closes the handle. A failed save keeps the working copy and says where.
    static void close(FileTable& files, int32_t handle);
    static void cleanupSandboxDirIfEmpty(FileTable& files);
    // At the end of the process: handles still open are closed unsaved, their
    // working copies removed, and each one written to is named in a warning.
    static void discardOpenHandles(FileTable& files);

    static Value readLine(FileTable& files, int32_t handle);
    static Value readAll(FileTable& files, int32_t handle);
    static Value fetch(FileTable& files, int32_t handle, const std::string& mode, int32_t n, int32_t m);
    static bool isEof(FileTable& files, int32_t handle);
    static void plus(FileTable& files, int32_t handle, const std::string& content, const std::string& mode);
    static void clear(FileTable& files, int32_t handle);
    static void clearLine(FileTable& files, int32_t handle, const std::string& text);

    // The working copy's file name for a target path: one name inside the
    // sandbox folder, never a path out of it.
    static std::string workingCopyName(const std::string& path);
    // The open handle with this number, or nullptr.
    static FileHandle* openHandle(FileTable& files, int32_t handle);
    // Number of lines of a file: a last line without a line end counts; a
    // file that cannot be read has none.
    static int32_t countLines(const std::string& path);
};

// FILE_CREATE, FILE_READ, FILE_PLUS, FILE_CLEAR, FILE_CLOSE, FILE_EOF and
// FILE_FETCH on files.
void executeFileOp(MerokVM& vm, const Instruction& in, FileTable& files);
// Installs the handlers of FILE_CREATE, FILE_READ, FILE_PLUS, FILE_CLEAR,
// FILE_CLOSE, FILE_EOF and FILE_FETCH, working on files.
void installFiles(MerokVM& vm, FileTable& files);
