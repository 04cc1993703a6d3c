// testpower: the interpreter's own test power. It exercises every part of the
// plug-in interface: registered functions with and without a result, a
// function that feeds a chain definition, chains and errors both through
// merok:: and through the callbacks handed to merok_set_chain and
// merok_set_error, and the information text.
#include <iostream>
#include <string>
#include <vector>

#include "merok/power.h"

namespace {

ChainStoreFn storeChain = nullptr;
ErrorFn reportError = nullptr;
// Which entry points the interpreter called, in order ("init chain error").
std::string handshake;

void note(const char* step) {
    if (!handshake.empty()) handshake += ' ';
    handshake += step;
}

// add(a, b): the sum, an Integer when both are Integers (wrapping at the
// 64-bit limit instead of overflowing), else a Float.
// Anything that is not a number is reported and gives an undefined marker.
void add(MerokVM* vm) {
    Value b = merok::pop(vm);
    Value a = merok::pop(vm);
    if (!merok::isNumber(a) || !merok::isNumber(b)) {
        merok::reportError(vm, TYPE_MISMATCH, "add() takes two numbers");
        merok::push(vm, merok::makeUndefined());
        return;
    }
    if (merok::typeOf(a) == ValueType::Integer && merok::typeOf(b) == ValueType::Integer)
        merok::push(vm, merok::makeInteger(static_cast<int64_t>(static_cast<uint64_t>(merok::integerOf(a)) +
                                                                static_cast<uint64_t>(merok::integerOf(b)))));
    else
        merok::push(vm, merok::makeFloat(merok::numberOf(a) + merok::numberOf(b)));
}

// query(x): prints "query: x" itself and leaves nothing on the stack.
void query(MerokVM* vm) { std::cout << "query: " << merok::toText(merok::pop(vm)) << "\n"; }

// range(n): 1 .. n and then the count n, the shape a chain definition takes
// (n at most 100; anything else than a positive Integer gives no values).
void range(MerokVM* vm) {
    Value n = merok::pop(vm);
    bool positive = !merok::isUndefined(n) && merok::typeOf(n) == ValueType::Integer && merok::integerOf(n) > 0;
    int64_t count = positive ? merok::integerOf(n) : 0;
    if (count > 100) count = 100;
    for (int64_t i = 1; i <= count; ++i) merok::push(vm, merok::makeInteger(i));
    merok::push(vm, merok::makeInteger(count));
}

// team(name): makes the record chain `name` (fields name, age) with two rows
// through the chain-store callback; pushes the number of rows stored.
void team(MerokVM* vm) {
    Value name = merok::pop(vm);
    if (!storeChain) {
        merok::push(vm, merok::makeInteger(0));
        return;
    }
    std::vector<Value> rows = {merok::makeText("ann"), merok::makeInteger(31), merok::makeText("bob"),
                               merok::makeInteger(27)};
    storeChain(vm, merok::toText(name), rows, {"name", "age"});
    merok::push(vm, merok::makeInteger(2));
}

// digits(name, n): the plain chain `name` of 1 .. n (at most 100) through
// merok::storeChain; pushes the count stored.
void digits(MerokVM* vm) {
    Value n = merok::pop(vm);
    Value name = merok::pop(vm);
    int64_t count = merok::typeOf(n) == ValueType::Integer && !merok::isUndefined(n) ? merok::integerOf(n) : 0;
    count = count < 0 ? 0 : (count > 100 ? 100 : count);
    std::vector<Value> values;
    for (int64_t i = 1; i <= count; ++i) values.push_back(merok::makeInteger(i));
    merok::storeChain(vm, merok::toText(name), values, {});
    merok::push(vm, merok::makeInteger(count));
}

// fail(text): reports text through the error callback at the call's line and
// pushes an undefined marker.
void fail(MerokVM* vm) {
    Value text = merok::pop(vm);
    if (reportError) reportError(INVALID_OPERATION, merok::callLine(vm), "testpower: " + merok::toText(text));
    merok::push(vm, merok::makeUndefined());
}

// glue(a, b), registered as glue_2: a name that carries an arity is no
// power call for the parser, but a call of glue with two arguments falls back
// to it at run time. Pushes the two texts joined.
void glue(MerokVM* vm) {
    Value b = merok::pop(vm);
    Value a = merok::pop(vm);
    merok::push(vm, merok::makeText(merok::toText(a) + merok::toText(b)));
}

// handshake(): the entry points called so far, as a String.
void handshakeText(MerokVM* vm) { merok::push(vm, merok::makeText(handshake)); }

} // namespace

void merok_init(RegisterFn registerFunction) {
    // The callbacks arrive after this returns; a power must not rely on them here.
    note(storeChain || reportError ? "init-with-callbacks" : "init");
    registerFunction("add", add);
    registerFunction("query", query);
    registerFunction("range", range);
    registerFunction("team", team);
    registerFunction("digits", digits);
    registerFunction("fail", fail);
    registerFunction("handshake", handshakeText);
    registerFunction("glue_2", glue);
    // Refused by the interpreter: hollow stays a name no power registered.
    registerFunction("hollow", nullptr);
}

void merok_set_chain(ChainStoreFn chainStore) {
    note("chain");
    storeChain = chainStore;
}

void merok_set_error(ErrorFn error) {
    note("error");
    reportError = error;
}

const char* merok_logic(const char* command, const char* argument) {
    (void)argument;
    if (std::string(command) != "info") return nullptr;
    return "Name|testpower\n"
           "Functions|add, query, range, team, digits, fail, handshake, glue\n"
           "lines without a bar are not shown\n"
           "Usage|load testpower|then add(2, 3)\n";
}
