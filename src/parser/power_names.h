// What the parser asks of the session's powers. A `load NAME` statement loads
// the power at once, so that the rest of the unit already sees its functions;
// a call of a name a power registered parses as a power call.
#pragma once
#include <string>

class PowerNames {
public:
    virtual bool isFunction(const std::string& name) const = 0;
    virtual bool isLoaded(const std::string& power) const = 0;
    virtual void load(const std::string& power) = 0;

protected:
    ~PowerNames() = default;
};

// The powers of a parser that has no session: none, and none can be loaded.
class NoPowers final : public PowerNames {
public:
    bool isFunction(const std::string&) const override { return false; }
    bool isLoaded(const std::string&) const override { return false; }
    void load(const std::string&) override {}
};
