// What every fuzzer shares: a session that runs hostile input without
// touching anything outside a scratch folder, and output that goes nowhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "vm/vm.h"

namespace fuzz {

// Once per process: a fresh scratch folder becomes the working folder and the
// temporary folder (so the file sandbox lands in it too), standard input reads
// nothing, and the program's output and diagnostics are thrown away. The
// sanitizers and libFuzzer write to the file descriptors, which stay open.
void prepareProcess();

// After each input: whatever the input left in the scratch folder is removed,
// and the reporters forget the machine that ran it.
void cleanUpAfterInput();

// A fresh machine for one input, built in the same storage each time: the
// machine is large (its slots), and mapping it anew for every input would
// take most of the time a short input runs.
class FreshMachine {
public:
    FreshMachine() : vm(::new (storage) MerokVM) {}
    ~FreshMachine() { vm->~MerokVM(); }
    FreshMachine(const FreshMachine&) = delete;
    FreshMachine& operator=(const FreshMachine&) = delete;
    MerokVM& operator*() { return *vm; }
    MerokVM* operator->() { return vm; }

private:
    alignas(MerokVM) static inline unsigned char storage[sizeof(MerokVM)];
    MerokVM* vm;
};

inline std::string text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace fuzz
