#include "fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <system_error>

#include "diag/error.h"

namespace fuzz {

namespace {

// Accepts everything and keeps nothing, so writes never fail the stream.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

NullBuffer nullBuffer;
std::filesystem::path scratch;

} // namespace

void prepareProcess() {
    char pattern[] = "/tmp/merok_fuzz_XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("merok fuzz: cannot make a scratch folder");
        std::abort();
    }
    scratch = pattern;
    if (chdir(pattern) != 0) std::abort();
    setenv("TMPDIR", pattern, 1);
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0) std::abort();
    close(null);
    std::cout.rdbuf(&nullBuffer);
    std::cerr.rdbuf(&nullBuffer);
    // The scratch folder goes with the process however it ends.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    });
}

void cleanUpAfterInput() {
    std::cin.clear();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(scratch, ec), end; !ec && it != end; it.increment(ec))
        std::filesystem::remove_all(it->path(), ec);
    // An input may have left the folder (a script cannot, but be sure).
    if (chdir(scratch.c_str()) != 0) std::abort();
}

} // namespace fuzz
