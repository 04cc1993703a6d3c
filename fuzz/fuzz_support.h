// What every fuzzer shares: a session that runs hostile input without
// touching anything outside a scratch folder, and output that goes nowhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "shell/runner.h"
#include "vm/vm.h"

namespace fuzz {

// Once per process: a fresh scratch folder becomes the working folder and the
// temporary folder (so the file sandbox lands in it too), standard input reads
// nothing, and the program's output and diagnostics are thrown away. The
// sanitizers and libFuzzer write to the file descriptors, which stay open.
void prepareProcess();

// After each input: whatever the input left in the scratch folder is removed,
// and standard input is ready for the next.
void cleanUpAfterInput();

// A fresh session for one input, built in the same storage each time: its
// machine is large (the slots), and mapping it anew for every input would
// take most of the time a short input runs.
class FreshSession {
public:
    FreshSession() : session(::new (storage) Session) {}
    ~FreshSession() { session->~Session(); }
    FreshSession(const FreshSession&) = delete;
    FreshSession& operator=(const FreshSession&) = delete;
    Session& operator*() { return *session; }
    Session* operator->() { return session; }

private:
    alignas(Session) static inline unsigned char storage[sizeof(Session)];
    Session* session;
};

inline std::string text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace fuzz
