// Str: the immutable, shared text of a Value.
//
// A Value is copied on every push, load and store, while most values carry no
// text at all. Str is one pointer: empty text is a null pointer (no
// allocation), and a copy shares the buffer by bumping a plain counter (the
// machine is single-threaded). Text is never changed in place; assigning new
// text makes a new buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class Str {
public:
    Str() noexcept = default;
    Str(const std::string& text) { assign(std::string(text)); }
    Str(std::string&& text) { assign(std::move(text)); }
    Str(std::string_view text) { assign(std::string(text)); }
    Str(const char* text) { assign(std::string(text)); }
    Str(const Str& other) noexcept : rep_(other.rep_) {
        if (rep_) ++rep_->refs;
    }
    Str(Str&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
    ~Str() { release(); }

    Str& operator=(const Str& other) noexcept {
        // Read other's buffer first: on self-assignment release() clears it.
        Rep* incoming = other.rep_;
        if (incoming) ++incoming->refs;
        release();
        rep_ = incoming;
        return *this;
    }
    Str& operator=(Str&& other) noexcept {
        if (this != &other) {
            release();
            rep_ = other.rep_;
            other.rep_ = nullptr;
        }
        return *this;
    }
    Str& operator=(const std::string& text) { return *this = Str(text); }
    Str& operator=(std::string&& text) { return *this = Str(std::move(text)); }
    Str& operator=(const char* text) { return *this = Str(text); }

    // The text, for every std::string operation.
    const std::string& str() const noexcept { return rep_ ? rep_->text : emptyText(); }
    operator const std::string&() const noexcept { return str(); }

    bool empty() const noexcept { return rep_ == nullptr; }
    std::size_t size() const noexcept { return rep_ ? rep_->text.size() : 0; }
    const char* c_str() const noexcept { return str().c_str(); }
    void clear() noexcept { release(); }

    friend bool operator==(const Str& a, const Str& b) noexcept {
        return a.rep_ == b.rep_ || a.str() == b.str();
    }
    friend bool operator==(const Str& a, const std::string& b) noexcept { return a.str() == b; }
    friend bool operator==(const Str& a, const char* b) noexcept { return a.str() == b; }
    friend std::string operator+(const Str& a, const std::string& b) { return a.str() + b; }
    friend std::string operator+(const std::string& a, const Str& b) { return a + b.str(); }
    friend std::string operator+(const Str& a, const char* b) { return a.str() + b; }
    friend std::string operator+(const char* a, const Str& b) { return a + b.str(); }

private:
    struct Rep {
        uint32_t refs;
        std::string text;
    };

    void assign(std::string&& text) {
        if (!text.empty()) rep_ = new Rep{1, std::move(text)};
    }
    void release() noexcept {
        if (rep_ && --rep_->refs == 0) destroy(rep_);
        rep_ = nullptr;
    }
    // Out of line: the copies on the machine's hot path stay short.
    [[gnu::noinline, gnu::cold]] static void destroy(Rep* rep) noexcept { delete rep; }
    static const std::string& emptyText() noexcept {
        static const std::string empty;
        return empty;
    }

    Rep* rep_ = nullptr;
};
