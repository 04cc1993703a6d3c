// testpower: the interpreter's own test power. It exercises every part of the
// plug-in interface: registered functions with and without a result, a
// function that feeds a chain definition, a chain made through the chain-store
// callback, errors through the error reporter, and the information text.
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

// On the stack `initialized` says little (a float literal arrives without
// it); an undefined marker is what stands for a missing value.
bool isNumber(const Value& v) {
    return !v.undefined && (v.type == ValueType::Integer || v.type == ValueType::Float);
}
double asDouble(const Value& v) { return v.type == ValueType::Float ? v.floatValue : static_cast<double>(v.intValue); }

// add(a, b): the sum, an Integer when both are Integers (wrapping at the
// 64-bit limit instead of overflowing), else a Float.
// Anything that is not a number is reported and gives an undefined marker.
void add(MerokVM* vm) {
    Value b = vm->pop();
    Value a = vm->pop();
    if (!isNumber(a) || !isNumber(b)) {
        if (reportError) reportError(TYPE_MISMATCH, vm->powerCallLine, "add() takes two numbers");
        vm->push(Value::marker());
        return;
    }
    if (a.type == ValueType::Integer && b.type == ValueType::Integer)
        vm->push(Value::integer(static_cast<int64_t>(static_cast<uint64_t>(a.intValue) + static_cast<uint64_t>(b.intValue))));
    else
        vm->push(Value::floating(asDouble(a) + asDouble(b)));
}

// query(x): prints "query: x" itself and leaves nothing on the stack.
void query(MerokVM* vm) {
    Value v = vm->pop();
    std::cout << "query: " << valueToString(v) << "\n";
}

// range(n): 1 .. n and then the count n, the shape a chain definition takes
// (n at most 100; anything else than a positive Integer gives no values).
void range(MerokVM* vm) {
    Value n = vm->pop();
    int64_t count = !n.undefined && n.type == ValueType::Integer && n.intValue > 0 ? n.intValue : 0;
    if (count > 100) count = 100;
    for (int64_t i = 1; i <= count; ++i) vm->push(Value::integer(i));
    vm->push(Value::integer(count));
}

// team(name): makes the record chain `name` (fields name, age) with two rows
// through the chain-store callback; pushes the number of rows stored.
void team(MerokVM* vm) {
    Value name = vm->pop();
    if (!storeChain) {
        vm->push(Value::integer(0));
        return;
    }
    std::vector<Value> rows = {Value::string("ann"), Value::integer(31), Value::string("bob"), Value::integer(27)};
    storeChain(vm, valueToString(name), rows, {"name", "age"});
    vm->push(Value::integer(2));
}

// fail(text): reports text through the error reporter at the call's line and
// pushes an undefined marker.
void fail(MerokVM* vm) {
    Value text = vm->pop();
    if (reportError) reportError(INVALID_OPERATION, vm->powerCallLine, "testpower: " + valueToString(text));
    vm->push(Value::marker());
}

// glue(a, b), registered as glue_2: a name that carries an arity is no
// power call for the parser, but a call of glue with two arguments falls back
// to it at run time. Pushes the two texts joined.
void glue(MerokVM* vm) {
    Value b = vm->pop();
    Value a = vm->pop();
    vm->push(Value::string(valueToString(a) + valueToString(b)));
}

// handshake(): the entry points called so far, as a String.
void handshakeText(MerokVM* vm) { vm->push(Value::string(handshake)); }

} // namespace

void merok_init(RegisterFn registerFunction) {
    // The callbacks arrive after this returns; a power must not rely on them here.
    note(storeChain || reportError ? "init-with-callbacks" : "init");
    registerFunction("add", add);
    registerFunction("query", query);
    registerFunction("range", range);
    registerFunction("team", team);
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
           "Functions|add, query, range, team, fail, handshake, glue\n"
           "lines without a bar are not shown\n"
           "Usage|load testpower|then add(2, 3)\n";
}
