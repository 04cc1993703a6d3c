// How much memory the front end takes for a large script. Every allocation of
// this program goes through the counting functions below, which is why it is a
// test program of its own.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "shell/runner.h"

namespace {

std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

void* allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    liveBytes += malloc_usable_size(block);
    if (liveBytes > peakBytes) peakBytes = liveBytes;
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    liveBytes -= malloc_usable_size(block);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace {

// The most the heap grows while the unit compiles, the program made included.
std::size_t peakOfCompiling(const std::string& source) {
    auto session = std::make_unique<Session>();
    peakBytes = liveBytes;
    const std::size_t before = liveBytes;
    const Program& program = compileMerok(source, *session, 1);
    EXPECT_GT(program.code.size(), 1u) << "the unit did not compile";
    return peakBytes - before;
}

std::string repeated(const std::string& line, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes) text += line;
    return text;
}

// Two megabytes of statements. A unit's every token and every node once lived
// until the whole unit was compiled, 60 to 70 times the text (17 times for
// long strings, each copied into a token and a node); now the text is read as
// it is compiled, and what stays is the program: its code and its constants.
TEST(FrontEndMemory, LargeScriptsCompileInAFewTimesTheirSize) {
    struct Case {
        const char* what;
        std::string line;
        std::size_t timesTheText; // the bound
    };
    const Case cases[] = {
        {"assignments", "total_of_all_values = total_of_all_values + first_value * 2 - second_value / 3\n", 15},
        {"writes of long strings", "write \"" + std::string(120, 's') + "\", counter_of_lines\n", 8},
        {"blocks", "if some_long_condition_name > 1 write \"yes\" else write \"no\" ;\n", 20},
    };
    for (const Case& c : cases) {
        const std::string source = repeated(c.line, 2u << 20);
        const std::size_t peak = peakOfCompiling(source);
        EXPECT_LT(peak, c.timesTheText * source.size())
            << c.what << ": " << peak / 1000 << " kB for " << source.size() / 1000 << " kB of text";
    }
}

} // namespace
