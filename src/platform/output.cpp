#include "platform/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace platform {

namespace {

class OutputBuffer : public std::streambuf {
public:
    OutputBuffer(int fd, bool lineEnds) : fd(fd), flushAtLineEnds(lineEnds) { setp(data, data + sizeof data); }

    // Everything pending, with nothing but write(2).
    bool writePending() {
        const char* from = pbase();
        const char* to = pptr();
        while (from < to) {
            ssize_t done = ::write(fd, from, static_cast<std::size_t>(to - from));
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) return false;
            from += done;
        }
        return true;
    }

protected:
    int sync() override {
        bool written = writePending();
        setp(data, data + sizeof data);
        return written ? 0 : -1;
    }

    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        if (flushAtLineEnds && traits_type::to_char_type(c) == '\n' && sync() != 0) return traits_type::eof();
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        // An empty piece (a colour sequence with colours off) may come as a
        // null pointer, which memcpy and memchr must never see.
        if (count <= 0) return 0;
        std::streamsize left = count;
        while (left > 0) {
            if (pptr() == epptr() && sync() != 0) return count - left;
            std::streamsize room = epptr() - pptr();
            std::streamsize part = left < room ? left : room;
            std::memcpy(pptr(), text, static_cast<std::size_t>(part));
            pbump(static_cast<int>(part));
            text += part;
            left -= part;
        }
        if (flushAtLineEnds && std::memchr(text - count, '\n', static_cast<std::size_t>(count)) && sync() != 0)
            return 0;
        return count;
    }

private:
    char data[1 << 16];
    int fd;
    bool flushAtLineEnds;
};

// Never destroyed: std::cout is flushed at exit, after static objects of
// this file could already be gone.
OutputBuffer* buffer = nullptr;

} // namespace

void installOutputBuffer() {
    if (buffer) return;
    buffer = new OutputBuffer(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
    std::cout.rdbuf(buffer);
}

void writePendingOutput() {
    if (buffer) buffer->writePending();
}

} // namespace platform
