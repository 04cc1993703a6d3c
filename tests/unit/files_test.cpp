// Sandboxed files where scripts cannot look: the sandbox folder's name, its
// permissions and its removal with the last working copy, refusing a folder
// planted by someone else, working-copy names that stay inside the folder,
// and saving back over real target files. Each test points the temporary
// folder at a scratch folder of its own and removes it afterwards.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "files/file_ops.h"
#include "shell/runner.h"
#include "vm/vm.h"

namespace fs = std::filesystem;

namespace {

const std::string ESC = "\x1b";

std::string invalidOperation(const std::string& detail) {
    return ESC + "[31m[MEROK-RUN-ERR]" + ESC + "[0m :: INVALID_OPERATION: " + ESC + "[36m" + detail + ESC +
           "[0m. " + ESC + "[33m(Operation not supported)" + ESC + "[0m\n";
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Stands in for a full disk while alive: no file of this process may grow
// past `bytes` (a write past it fails with "File too large").
class DiskFullAt {
public:
    explicit DiskFullAt(rlim_t bytes) : savedHandler_(signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit tight = saved_;
        tight.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~DiskFullAt() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, savedHandler_);
    }
    DiskFullAt(const DiskFullAt&) = delete;
    DiskFullAt& operator=(const DiskFullAt&) = delete;

private:
    struct rlimit saved_ {};
    void (*savedHandler_)(int);
};

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/merok-files-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        temp = root / "tmp";
        work = root / "work";
        fs::create_directories(temp);
        fs::create_directories(work);
        if (const char* old = std::getenv("TMPDIR")) savedTmpdir = old, hadTmpdir = true;
        setenv("TMPDIR", temp.c_str(), 1);
        savedErr = std::cerr.rdbuf(err.rdbuf());
        savedOut = std::cout.rdbuf(out.rdbuf());
    }
    void TearDown() override {
        std::cerr.rdbuf(savedErr);
        std::cout.rdbuf(savedOut);
        if (hadTmpdir)
            setenv("TMPDIR", savedTmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string sandboxName() const { return (temp / ("merok_tmp_" + std::to_string(getpid()))).string(); }
    std::string target(const std::string& name) const { return (work / name).string(); }
    std::string errors() {
        std::string s = err.str();
        err.str("");
        return s;
    }
    std::string allText(int32_t handle) { return FileOps::readAll(files, handle).strValue.str(); }

    fs::path root, temp, work;
    std::string savedTmpdir;
    bool hadTmpdir = false;
    std::ostringstream err, out;
    std::streambuf* savedErr = nullptr;
    std::streambuf* savedOut = nullptr;
    std::unique_ptr<MerokVM> vm = std::make_unique<MerokVM>();
    FileTable files{vm->reporter};
};

TEST_F(FilesTest, SandboxFolderIsNamedForTheProcessAndOpenOnlyToItsOwner) {
    EXPECT_EQ(FileOps::create(files, target("a.txt")), 0);
    EXPECT_EQ(files.sandboxDir, sandboxName());
    struct stat st;
    ASSERT_EQ(lstat(files.sandboxDir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(FileOps::create(files, target("b.txt")), 1);
    EXPECT_EQ(files.openFiles[1].sandboxPath, sandboxName() + "/" + FileOps::workingCopyName(target("b.txt")));
    EXPECT_EQ(errors(), "");
}

TEST_F(FilesTest, SamePathWhileOpenSharesTheHandleAndIsNotCopiedAgain) {
    writeFile(target("shared.txt"), "one\n");
    int32_t h = FileOps::create(files, target("shared.txt"));
    writeFile(target("shared.txt"), "two\n");
    EXPECT_EQ(FileOps::create(files, target("shared.txt")), h);
    EXPECT_EQ(files.openFiles.size(), 1u);
    EXPECT_EQ(allText(h), "one\n");
    // After close the path gets a new number and a fresh copy.
    FileOps::close(files, h);
    writeFile(target("shared.txt"), "three\n");
    int32_t again = FileOps::create(files, target("shared.txt"));
    EXPECT_EQ(again, h + 1);
    EXPECT_EQ(allText(again), "three\n");
}

TEST_F(FilesTest, WorkingCopyNamesStayInsideTheSandbox) {
    struct Case {
        std::string path, name;
    };
    const std::vector<Case> cases = {
        {"data/in.txt", "data_in.txt"},
        {"C:\\x\\y.txt", "C__x_y.txt"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {std::string("a\0b", 3), "a_b"},
        {std::string(150, 'd') + "/" + std::string(150, 'e') + ".txt", std::string(45, 'd') + "_" +
                                                                          std::string(150, 'e') + ".txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileOps::workingCopyName(c.path), c.name) << c.path;

    // ".." names a folder that exists: it cannot be copied, so it gets no
    // handle, and nothing is written outside the sandbox or into the folder.
    fs::path startFolder = fs::current_path();
    fs::current_path(work);
    EXPECT_EQ(FileOps::create(files, ".."), -1);
    FileOps::plus(files, -1, "x", "la");
    FileOps::close(files, -1);
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_FALSE(fs::exists(sandboxName()));
    fs::current_path(startFolder);
}

TEST_F(FilesTest, PathsThatShareAWorkingCopyNameKeepSeparateCopies) {
    fs::create_directories(work / "a");
    int32_t slash = FileOps::create(files, target("a/b"));
    int32_t underscore = FileOps::create(files, target("a_b"));
    EXPECT_NE(files.openFiles[slash].sandboxPath, files.openFiles[underscore].sandboxPath);
    FileOps::plus(files, slash, "first", "la");
    FileOps::plus(files, underscore, "second", "la");
    FileOps::close(files, slash);
    FileOps::close(files, underscore);
    EXPECT_EQ(readFile(work / "a" / "b"), "first\n");
    EXPECT_EQ(readFile(work / "a_b"), "second\n");
    EXPECT_EQ(errors(), "");
}

TEST_F(FilesTest, CloseSavesTheCopyAndTheLastCloseRemovesTheFolder) {
    writeFile(target("keep.txt"), "old\n");
    int32_t keep = FileOps::create(files, target("keep.txt"));
    int32_t fresh = FileOps::create(files, target("fresh.txt"));
    FileOps::plus(files, keep, "new", "la");
    EXPECT_EQ(readFile(target("keep.txt")), "old\n");
    EXPECT_FALSE(fs::exists(target("fresh.txt")));

    std::string keepCopy = files.openFiles[keep].sandboxPath;
    FileOps::close(files, keep);
    EXPECT_EQ(readFile(target("keep.txt")), "old\nnew\n");
    EXPECT_FALSE(fs::exists(keepCopy));
    EXPECT_TRUE(fs::is_directory(sandboxName()));

    // A target that did not exist is made by close, empty when nothing was written.
    FileOps::close(files, fresh);
    EXPECT_TRUE(fs::is_regular_file(target("fresh.txt")));
    EXPECT_EQ(readFile(target("fresh.txt")), "");
    EXPECT_FALSE(fs::exists(sandboxName()));
    EXPECT_EQ(files.sandboxDir, "");

    FileOps::close(files, fresh);
    FileOps::close(files, 2);
    FileOps::close(files, -1);
    EXPECT_EQ(errors(), invalidOperation("File handle already closed") + invalidOperation("Invalid file handle") +
                            invalidOperation("Invalid file handle"));

    EXPECT_EQ(FileOps::create(files, target("keep.txt")), 2);
    EXPECT_TRUE(fs::is_directory(sandboxName()));
    EXPECT_EQ(allText(2), "old\nnew\n");
}

// A save replaces the target whole: a reader holding the old file still sees
// the old text, the target keeps its permission bits, and no temporary file
// is left beside it.
TEST_F(FilesTest, SaveReplacesTheTargetWholeAndKeepsItsPermissions) {
    writeFile(target("kept.txt"), "old\n");
    fs::permissions(target("kept.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::ifstream before(target("kept.txt"), std::ios::binary);
    int32_t h = FileOps::create(files, target("kept.txt"));
    FileOps::plus(files, h, "new", "la");
    FileOps::close(files, h);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(readFile(target("kept.txt")), "old\nnew\n");
    std::ostringstream seenBefore;
    seenBefore << before.rdbuf();
    EXPECT_EQ(seenBefore.str(), "old\n");
    EXPECT_EQ(fs::status(target("kept.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
}

// Through a symbolic link (relative, chained, or dangling) the file it points
// to is replaced and the link stays a link.
TEST_F(FilesTest, SaveThroughASymbolicLinkReplacesThePointedToFile) {
    fs::create_directories(work / "real");
    writeFile(work / "real" / "data.txt", "old\n");
    fs::create_symlink("real/data.txt", work / "link1");
    fs::create_symlink("link1", work / "link2");
    fs::create_symlink("real/later.txt", work / "dangling");
    int32_t chained = FileOps::create(files, target("link2"));
    int32_t dangling = FileOps::create(files, target("dangling"));
    EXPECT_EQ(allText(chained), "old\n");
    FileOps::plus(files, chained, "new", "la");
    FileOps::plus(files, dangling, "made", "la");
    FileOps::close(files, chained);
    FileOps::close(files, dangling);
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(fs::is_symlink(work / "link1"));
    EXPECT_TRUE(fs::is_symlink(work / "link2"));
    EXPECT_TRUE(fs::is_symlink(work / "dangling"));
    EXPECT_EQ(readFile(work / "real" / "data.txt"), "old\nnew\n");
    EXPECT_EQ(readFile(work / "real" / "later.txt"), "made\n");
}

// A save that fails keeps the working copy (and the sandbox folder with it),
// says where, and leaves the target as it was; a later handle on the same
// path gets a copy of its own instead of overwriting the kept one.
TEST_F(FilesTest, FailedSaveKeepsTheWorkingCopy) {
    std::string path = target("missing/out.txt");
    int32_t h = FileOps::create(files, path);
    FileOps::plus(files, h, "changes", "la");
    std::string copy = files.openFiles[h].sandboxPath;
    FileOps::close(files, h);
    EXPECT_EQ(errors(), invalidOperation("Cannot save '" + path +
                                         "': No such file or directory; the changes are kept in '" + copy + "'"));
    EXPECT_FALSE(files.openFiles[h].isOpen);
    EXPECT_EQ(readFile(copy), "changes\n");
    int32_t again = FileOps::create(files, path);
    EXPECT_NE(files.openFiles[again].sandboxPath, copy);
    FileOps::close(files, again);
    errors();
    EXPECT_EQ(readFile(copy), "changes\n");
    FileOps::discardOpenHandles(files);
    EXPECT_TRUE(fs::is_directory(sandboxName()));
}

// A disk that fills up during the save (here a file-size limit does it)
// leaves the target whole and the changes in the working copy.
TEST_F(FilesTest, SaveOnAFullDiskLosesNeitherTheTargetNorTheChanges) {
    writeFile(target("big.txt"), "original\n");
    int32_t h = FileOps::create(files, target("big.txt"));
    FileOps::plus(files, h, std::string(4096, 'x'), "la");
    std::string copy = files.openFiles[h].sandboxPath;
    {
        DiskFullAt full(1024);
        FileOps::close(files, h);
    }
    EXPECT_EQ(errors(), invalidOperation("Cannot save '" + target("big.txt") +
                                         "': File too large; the changes are kept in '" + copy + "'"));
    EXPECT_EQ(readFile(target("big.txt")), "original\n");
    EXPECT_EQ(readFile(copy), "original\n" + std::string(4096, 'x') + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
}

// A write to the working copy that the disk cannot take is reported and
// leaves the copy as it was, so that close never saves half of it.
TEST_F(FilesTest, WriteThatDoesNotFitLeavesTheWorkingCopyWhole) {
    const std::string text = std::string(2000, 'o') + "\n";
    writeFile(target("whole.txt"), text);
    int32_t h = FileOps::create(files, target("whole.txt"));
    {
        DiskFullAt full(text.size() + 100);
        FileOps::plus(files, h, std::string(500, 'f'), "fa");
        FileOps::plus(files, h, std::string(500, 'l'), "la");
        FileOps::plus(files, h, std::string(3000, 'r'), "raw");
    }
    const std::string failed = invalidOperation("Cannot write '" + target("whole.txt") + "': File too large");
    EXPECT_EQ(errors(), failed + failed + failed);
    EXPECT_EQ(allText(h), text);
    EXPECT_EQ(FileOps::fetch(files, h, "count", 0, 0).intValue, 1);
    EXPECT_FALSE(files.openFiles[h].written);
    FileOps::close(files, h);
    EXPECT_EQ(readFile(target("whole.txt")), text);
}

// Write protection holds as it did for writing in place: neither a folder
// nor a file the user may not write is replaced.
TEST_F(FilesTest, SaveIntoAReadOnlyFolderOrFileKeepsBothFiles) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser writes where others may not";
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec;
    struct Case {
        const char* what;
        fs::path locked; // made read-only around the close
    };
    const Case cases[] = {{"read-only folder", work / "ro-folder"}, {"read-only file", work / "ro-file" / "t.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = c.locked.filename() == "t.txt" ? c.locked : c.locked / "t.txt";
        fs::create_directories(file.parent_path());
        writeFile(file, "old\n");
        int32_t h = FileOps::create(files, file.string());
        FileOps::plus(files, h, "new", "la");
        std::string copy = files.openFiles[h].sandboxPath;
        fs::permissions(c.locked, readOnly);
        FileOps::close(files, h);
        fs::permissions(c.locked, fs::perms::owner_all);
        EXPECT_EQ(errors(), invalidOperation("Cannot save '" + file.string() +
                                             "': Permission denied; the changes are kept in '" + copy + "'"));
        EXPECT_EQ(readFile(file), "old\n");
        EXPECT_EQ(readFile(copy), "old\nnew\n");
    }
}

// A target that cannot be read whole into the sandbox gets no handle, so
// nothing can ever be saved over a file the script never saw.
TEST_F(FilesTest, TargetThatCannotBeCopiedGetsNoHandle) {
    fs::create_directories(work / "folder");
    std::string stale = FileOps::getSandboxDir(files) + "/" + FileOps::workingCopyName(target("folder"));
    writeFile(stale, "stale\n");
    EXPECT_EQ(FileOps::create(files, target("folder")), -1);
    EXPECT_NE(errors().find("Cannot read '" + target("folder") + "': "), std::string::npos);
    EXPECT_TRUE(files.openFiles.empty());
    EXPECT_FALSE(fs::exists(stale));

    // The sandbox filling up halfway through the copy.
    writeFile(target("large.txt"), std::string(8192, 'y'));
    int32_t h = 0;
    {
        DiskFullAt full(1024);
        h = FileOps::create(files, target("large.txt"));
    }
    EXPECT_EQ(h, -1);
    EXPECT_NE(errors().find(" Cannot read '" + target("large.txt") + "': "), std::string::npos);
    EXPECT_TRUE(files.openFiles.empty());
    FileOps::close(files, h);
    EXPECT_EQ(readFile(target("large.txt")), std::string(8192, 'y'));
}

// At the end of the process open handles are not saved: their copies go, and
// each one that was written to is named in a warning.
TEST_F(FilesTest, HandlesLeftOpenAreDiscardedWithAWarningForChangedOnes) {
    writeFile(target("read.txt"), "r\n");
    writeFile(target("changed.txt"), "c\n");
    int32_t read = FileOps::create(files, target("read.txt"));
    int32_t changed = FileOps::create(files, target("changed.txt"));
    int32_t cleared = FileOps::create(files, target("cleared.txt"));
    FileOps::readLine(files, read);
    FileOps::plus(files, changed, "more", "la");
    FileOps::clear(files, cleared);
    FileOps::discardOpenHandles(files);
    const std::string warn = ESC + "[38;5;208m[MEROK-WARN]" + ESC + "[0m :: " + ESC + "[36m'";
    const std::string tail = "' was never closed and its changes were not saved" + ESC + "[0m\n";
    EXPECT_EQ(errors(), warn + target("changed.txt") + tail + warn + target("cleared.txt") + tail);
    EXPECT_EQ(readFile(target("changed.txt")), "c\n");
    EXPECT_FALSE(fs::exists(target("cleared.txt")));
    EXPECT_FALSE(files.openFiles[read].isOpen);
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_EQ(files.sandboxDir, "");
}

TEST_F(FilesTest, RefusesASandboxFolderThatIsNotItsOwn) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
        std::string reason;
    };
    fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    std::vector<Case> cases = {
        {"symbolic link", [&](const std::string& p) { fs::create_directory_symlink(elsewhere, p); },
         "it is a symbolic link"},
        {"file", [](const std::string& p) { writeFile(p, ""); }, "it is not a folder"},
        {"open folder",
         [](const std::string& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::all);
         },
         "it is open to other users"},
    };
    if (geteuid() == 0)
        cases.push_back({"foreign folder",
                         [](const std::string& p) {
                             fs::create_directory(p);
                             fs::permissions(p, fs::perms::owner_all);
                             ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
                         },
                         "it belongs to another user"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant(sandboxName());
        int32_t h = FileOps::create(files, target("x.txt"));
        EXPECT_EQ(h, -1);
        EXPECT_EQ(errors(), invalidOperation("Cannot use sandbox folder '" + sandboxName() + "': " + c.reason));
        EXPECT_TRUE(files.openFiles.empty());
        EXPECT_TRUE(fs::is_empty(elsewhere));
        EXPECT_TRUE(FileOps::isEof(files, h));
        FileOps::close(files, h);
        EXPECT_EQ(errors(), invalidOperation("Invalid file handle"));
        fs::remove(sandboxName());
    }

    // A private folder of this user, left by an earlier process of the same
    // number, is taken as it is.
    fs::create_directory(sandboxName());
    fs::permissions(sandboxName(), fs::perms::owner_all);
    writeFile(sandboxName() + "/stale", "");
    EXPECT_EQ(FileOps::create(files, target("x.txt")), 0);
    EXPECT_EQ(errors(), "");
}

// A File value's number can be moved past 32 bits (NEG, ADD_TO_SLOT); it must
// not wrap onto an open handle.
TEST_F(FilesTest, HandleNumberBeyond32BitsNamesNoHandle) {
    writeFile(target("secret.txt"), "secret\n");
    ASSERT_EQ(FileOps::create(files, target("secret.txt")), 0);
    Value file;
    file.type = ValueType::File;
    file.initialized = true;
    file.intValue = int64_t(1) << 32;
    vm->push(file);
    vm->push(Value::string(Str("t")));
    executeFileOp(*vm, Instruction(Op::FILE_READ), files);
    ASSERT_EQ(vm->stack.size(), 1u);
    EXPECT_EQ(vm->stack.back().type, ValueType::String);
    EXPECT_EQ(vm->stack.back().strValue.str(), "");
    EXPECT_EQ(errors(), invalidOperation("Invalid or closed file handle"));
}

TEST_F(FilesTest, ScriptEditsATargetThroughItsWorkingCopy) {
    writeFile(target("notes.txt"), "10\nabc\n");
    std::string source = "h = create(\"" + target("notes.txt") + "\")\n"
                         "write read(h, \"l\") + 5\n"
                         "plus(h, \"top\", \"fa\")\n"
                         "plus(h, \"end\", \"la\")\n"
                         "clear(h, \"abc\")\n"
                         "close(h)\n";
    auto session = std::make_unique<Session>();
    runMerok(source, *session, 1);
    EXPECT_EQ(out.str(), ESC + "[32m15" + ESC + "[0m\n");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(readFile(target("notes.txt")), "top\n10\nend");
    EXPECT_FALSE(fs::exists(sandboxName()));
}

} // namespace
