// math: numbers beyond the operators. Every function takes a fixed number of
// arguments (registered as name_N); integers stay integers where the result
// is integral. The random generator is xoshiro256** seeded through
// splitmix64, so a seed gives the same sequence on every machine.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>

#include "support.h"

namespace {

using support::fail;
using support::needInteger;
using support::needNumber;
using support::passesUndefined;
using support::takeArguments;

// Both literals carry more digits than a double can hold, so the compiler rounds them to the
// nearest double.
constexpr double PI = 3.14159265358979323846;
constexpr double E = 2.71828182845904523536;

// Callers in this module ask this only after needNumber has accepted the value, so false there
// means an Integer.
bool isFloat(const Value& v) { return merok::typeOf(v) == ValueType::Float; }

// A finite input that gives an infinite result has left the range of a Float.
bool pushFinite(MerokVM* vm, const char* fn, double result) {
    // NaN needs its own test before the infinity test, since isinf is false for it. Both failures
    // leave through fail, and only a finite result reaches the push.
    if (std::isnan(result)) {
        fail(vm, MATH_DOMAIN_ERROR, fn, "the result is not a number");
        return false;
    }
    if (std::isinf(result)) {
        fail(vm, MATH_DOMAIN_ERROR, fn, "the result is too large");
        return false;
    }
    merok::push(vm, merok::makeFloat(result));
    return true;
}

// f(x) over one number; the domain test names the values refused.
template <double (*F)(double), const char* Name, bool (*InDomain)(double), const char* Refused>
void unary(MerokVM* vm) {
    // The name and the refusal text are template arguments, so each instantiation is a plain
    // function of the machine alone, the shape PowerFunction asks for.
    auto [x] = takeArguments<1>(vm);
    // A missing value is answered with a missing value before the type check, so the sqrt of an
    // unset variable is undefined.
    if (merok::isUndefined(x)) return merok::push(vm, merok::makeUndefined());
    if (!needNumber(vm, Name, x)) return;
    double v = merok::numberOf(x);
    if (!InDomain(v)) return fail(vm, MATH_DOMAIN_ERROR, Name, support::shown(x) + " " + Refused);
    // Only finite input is held to a finite result: exp(1000) overflows and is reported, while exp
    // of an infinity pushes that infinity and a NaN input comes out as NaN.
    if (std::isfinite(v))
        pushFinite(vm, Name, F(v));
    else
        merok::push(vm, merok::makeFloat(F(v)));
}

// The tests are written as negated comparisons so that NaN passes: NaN < 0 is false, so
// notNegative(NaN) is true. Writing x >= 0 instead would turn a NaN argument into a domain error.
bool anyNumber(double) { return true; }
bool notNegative(double x) { return !(x < 0); }
bool positive(double x) { return !(x <= 0); }
bool unitRange(double x) { return !(x < -1 || x > 1); }

// The std functions are overloaded for several floating types; each wrapper fixes the double
// version so that it can be named as a template argument.
double sqrtOf(double x) { return std::sqrt(x); }
double sinOf(double x) { return std::sin(x); }
double cosOf(double x) { return std::cos(x); }
double tanOf(double x) { return std::tan(x); }
double asinOf(double x) { return std::asin(x); }
double acosOf(double x) { return std::acos(x); }
double atanOf(double x) { return std::atan(x); }
double logOf(double x) { return std::log(x); }
double log10Of(double x) { return std::log10(x); }
double expOf(double x) { return std::exp(x); }

// A string literal cannot be a template argument, but the address of an array with static storage
// can, hence these named arrays.
constexpr char SQRT[] = "sqrt", SIN[] = "sin", COS[] = "cos", TAN[] = "tan", ASIN[] = "asin", ACOS[] = "acos",
               ATAN[] = "atan", LOG[] = "log", LOG10[] = "log10", EXP[] = "exp";
constexpr char NONE[] = "", BELOW_ZERO[] = "is below 0", NOT_POSITIVE[] = "is not above 0",
               OUTSIDE_UNIT[] = "is outside -1 .. 1";

// ---- Rounding: an Integer stays as it is; a Float becomes the Integer it
// rounds to when that fits, else stays a Float (too large to have a fraction).
template <double (*F)(double), const char* Name>
void rounding(MerokVM* vm) {
    // An Integer is pushed back before any conversion, because a double would lose its low digits
    // above 2^53. For a Float, floor(-2.5) gives -3, ceil and trunc give -2, and round gives -3,
    // as halves go away from zero. NaN fails both range comparisons below and so stays a Float,
    // which keeps the cast to int64_t defined.
    auto [x] = takeArguments<1>(vm);
    if (merok::isUndefined(x)) return merok::push(vm, merok::makeUndefined());
    if (!needNumber(vm, Name, x)) return;
    if (!isFloat(x)) return merok::push(vm, x);
    double r = F(merok::floatOf(x));
    // 2^63 is exact as a double; every integral double below it fits.
    if (r >= -9223372036854775808.0 && r < 9223372036854775808.0)
        merok::push(vm, merok::makeInteger(static_cast<int64_t>(r)));
    else
        merok::push(vm, merok::makeFloat(r));
}

double floorOf(double x) { return std::floor(x); }
double ceilOf(double x) { return std::ceil(x); }
double roundOf(double x) { return std::round(x); }
double truncOf(double x) { return std::trunc(x); }
constexpr char FLOOR[] = "floor", CEIL[] = "ceil", ROUND[] = "round", TRUNC[] = "trunc";

// round(x, digits): x to that many decimals (negative: tens, hundreds, ...).
void roundDigits(MerokVM* vm) {
    auto [x, digits] = takeArguments<2>(vm);
    if (passesUndefined<2>(vm, {x, digits})) return;
    if (!needNumber(vm, ROUND, x) || !needInteger(vm, ROUND, digits)) return;
    int64_t d = merok::integerOf(digits);
    if (d < -15 || d > 15) return fail(vm, MATH_DOMAIN_ERROR, ROUND, "digits must lie in -15 .. 15");
    // An Integer has no decimals to drop, so with zero or more digits it is returned exactly,
    // without a trip through double.
    if (!isFloat(x) && d >= 0) return merok::push(vm, x);
    // The wanted digit is scaled to the units place, rounded there and scaled back: round(3.14159,
    // 2) goes 314.159, 314, 3.14.
    double scale = std::pow(10.0, static_cast<double>(d));
    double r = std::round(merok::numberOf(x) * scale) / scale;
    // Scaling a huge value can overflow: 1e300 with 15 digits becomes infinite. Such a number has
    // no decimals, so x itself is the answer; an x that was infinite or NaN already also comes
    // back as it was.
    if (!std::isfinite(r)) return merok::push(vm, merok::makeFloat(merok::numberOf(x)));
    merok::push(vm, merok::makeFloat(r));
}

void absolute(MerokVM* vm) {
    auto [x] = takeArguments<1>(vm);
    if (merok::isUndefined(x)) return merok::push(vm, merok::makeUndefined());
    if (!needNumber(vm, "abs", x)) return;
    if (isFloat(x)) return merok::push(vm, merok::makeFloat(std::fabs(merok::floatOf(x))));
    int64_t i = merok::integerOf(x);
    // The smallest integer is -2^63 while the largest is 2^63 - 1, so this one value has no
    // positive counterpart and negating it would be signed overflow. The test must stay ahead of
    // the negation.
    if (i == std::numeric_limits<int64_t>::min())
        return fail(vm, MATH_DOMAIN_ERROR, "abs", "the result is too large for an integer");
    merok::push(vm, merok::makeInteger(i < 0 ? -i : i));
}

// b^e by squaring, or false when it does not fit in 64 bits.
bool integerPower(int64_t base, int64_t exponent, int64_t& out) {
    // Each set bit of the exponent multiplies in the current square. For 3^5 (binary 101) result
    // becomes 3, base goes 9 then 81, and result ends as 243. Exponent 0 gives 1 for every base. A
    // negative exponent would skip the loop and also give 1, so the caller must exclude it. On
    // false, out is left untouched.
    int64_t result = 1;
    while (exponent > 0) {
        if (exponent & 1) {
            if (__builtin_mul_overflow(result, base, &result)) return false;
        }
        exponent >>= 1;
        // The base is squared only while bits remain. Squaring after the last one could overflow
        // and refuse a result that fits: (2^40)^1 would fail on 2^80.
        if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return false;
    }
    out = result;
    return true;
}

void power(MerokVM* vm) {
    auto [x, y] = takeArguments<2>(vm);
    if (passesUndefined<2>(vm, {x, y})) return;
    if (!needNumber(vm, "pow", x) || !needNumber(vm, "pow", y)) return;
    double b = merok::numberOf(x), e = merok::numberOf(y);
    if (b == 0 && e < 0) return fail(vm, ZERO_DIVISOR, "pow", "0 to a negative power divides by zero");
    int64_t exact = 0;
    // Two Integers with a non-negative exponent are tried exactly first. If that overflows,
    // control falls through to the Float calculation: pow(2, 62) is an Integer, pow(2, 63) a
    // Float. A negative exponent also goes that way, so pow(2, -1) is 0.5.
    if (!isFloat(x) && !isFloat(y) && merok::integerOf(y) >= 0 &&
        integerPower(merok::integerOf(x), merok::integerOf(y), exact))
        return merok::push(vm, merok::makeInteger(exact));
    if (b < 0 && e != std::trunc(e))
        return fail(vm, MATH_DOMAIN_ERROR, "pow", "a negative number to a fractional power");
    pushFinite(vm, "pow", std::pow(b, e));
}

// log(x, base) = ln x / ln base.
void logBase(MerokVM* vm) {
    auto [x, base] = takeArguments<2>(vm);
    if (passesUndefined<2>(vm, {x, base})) return;
    if (!needNumber(vm, LOG, x) || !needNumber(vm, LOG, base)) return;
    double v = merok::numberOf(x), b = merok::numberOf(base);
    if (v <= 0) return fail(vm, MATH_DOMAIN_ERROR, LOG, support::shown(x) + " is not above 0");
    if (b <= 0) return fail(vm, MATH_DOMAIN_ERROR, LOG, "base " + support::shown(base) + " is not above 0");
    // This has to precede the division, where ln 1 would be the divisor. For an accepted base,
    // log(8, 2) is about 2.079 / 0.693 = 3.
    if (b == 1) return fail(vm, ZERO_DIVISOR, LOG, "base 1 divides by ln 1 = 0");
    pushFinite(vm, LOG, std::log(v) / std::log(b));
}

// Unlike unary, this has no domain test; whatever F returns is judged by pushFinite alone.
template <double (*F)(double, double), const char* Name>
void binary(MerokVM* vm) {
    auto [x, y] = takeArguments<2>(vm);
    if (passesUndefined<2>(vm, {x, y})) return;
    if (!needNumber(vm, Name, x) || !needNumber(vm, Name, y)) return;
    pushFinite(vm, Name, F(merok::numberOf(x), merok::numberOf(y)));
}
// Arguments arrive in source order, so the script's first argument is y: atan2(1, 0) is about
// 1.5708, a quarter turn.
double atan2Of(double y, double x) { return std::atan2(y, x); }
double hypotOf(double x, double y) { return std::hypot(x, y); }
constexpr char ATAN2[] = "atan2", HYPOT[] = "hypot";

// min and max of N values: the first of the smallest (largest), as it was.
template <bool Largest>
struct Extreme {
    // The count is the only parameter of the inner template, with the direction fixed outside, so
    // addCounts can be handed Of and instantiate it for one count after another.
    template <std::size_t N>
    struct Of {
        static void call(MerokVM* vm) {
            const char* name = Largest ? "max" : "min";
            std::array<Value, N> values = takeArguments<N>(vm);
            if (passesUndefined<N>(vm, values)) return;
            std::size_t best = 0;
            for (std::size_t i = 0; i < N; ++i) {
                if (!needNumber(vm, name, values[i])) return;
                // The comparison is strict, so a tie keeps the earlier value with its type: min(2,
                // 2.0) is the Integer 2. values[best] was type-checked in an earlier round.
                if (i > 0 && better(values[i], values[best])) best = i;
            }
            merok::push(vm, values[best]);
        }
        static bool better(const Value& a, const Value& b) {
            // Two Integers are compared as integers because doubles merge neighbours above 2^53,
            // such as 9007199254740992 and 9007199254740993. A pair with a Float in it is compared
            // as doubles.
            if (!isFloat(a) && !isFloat(b))
                return Largest ? merok::integerOf(a) > merok::integerOf(b) : merok::integerOf(a) < merok::integerOf(b);
            return Largest ? merok::numberOf(a) > merok::numberOf(b) : merok::numberOf(a) < merok::numberOf(b);
        }
    };
};
constexpr std::size_t MAX_VALUES = 16; // min and max take 2 to 16 values

void pi(MerokVM* vm) { merok::push(vm, merok::makeFloat(PI)); }
void e(MerokVM* vm) { merok::push(vm, merok::makeFloat(E)); }

void isNan(MerokVM* vm) {
    auto [x] = takeArguments<1>(vm);
    if (merok::isUndefined(x)) return merok::push(vm, merok::makeUndefined());
    if (!needNumber(vm, "isnan", x)) return;
    merok::push(vm, merok::makeBoolean(isFloat(x) && std::isnan(merok::floatOf(x)) ? 1 : 0));
}

// ---- Random numbers: xoshiro256** (Blackman and Vigna), its four words of
// state filled from the seed by splitmix64.
struct Xoshiro {
    // All four words zero is a state next() can never leave, and it would return 0 forever. Hence
    // seed() must run before the first draw, as merok_init ensures.
    uint64_t s[4] = {};

    static uint64_t splitmix(uint64_t& x) {
        uint64_t z = (x += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // k must lie in 1 .. 63, since a shift by 64 is undefined; the calls here use 7 and 45.
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    void seed(uint64_t value) {
        // splitmix advances value through its reference, so each word comes from a different
        // input. Its mixing maps different inputs to different outputs, so at most one word can be
        // zero whatever the seed.
        for (uint64_t& word : s) word = splitmix(value);
    }
    uint64_t next() {
        // The result and t are taken from the old state, and the updates then depend on their
        // order: s[1] and s[0] mix in the already changed s[2] and s[3]. Reordering them gives
        // another sequence for the same seed.
        uint64_t result = rotl(s[1] * 5, 7) * 9;
        uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
    // [0, 1) from the top 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform in [0, span), by rejection of the incomplete last stretch; span 0 is all 2^64 values.
    uint64_t below(uint64_t span) {
        if (span == 0) return next();
        // The unsigned wrap makes this 2^64 mod span. For span 6 it is 4, so draws 0 to 3 are
        // rejected and the rest divide evenly among the six remainders. A power of two gives 0 and
        // rejects nothing.
        uint64_t threshold = (0 - span) % span;
        for (;;) {
            uint64_t r = next();
            if (r >= threshold) return r % span;
        }
    }
};

// One state serves both forms of random, so each call of either moves the sequence on for the
// other.
Xoshiro generator;

void randomUnit(MerokVM* vm) { merok::push(vm, merok::makeFloat(generator.unit())); }

void randomRange(MerokVM* vm) {
    auto [low, high] = takeArguments<2>(vm);
    if (passesUndefined<2>(vm, {low, high})) return;
    if (!needInteger(vm, "random", low) || !needInteger(vm, "random", high)) return;
    int64_t a = merok::integerOf(low), b = merok::integerOf(high);
    if (a > b) return fail(vm, MATH_DOMAIN_ERROR, "random", "the low bound " + std::to_string(a) +
                                                            " is above the high bound " + std::to_string(b));
    // Unsigned arithmetic avoids signed overflow when the bounds are far apart. Both ends count:
    // random(-3, 2) has span 6, and an offset of 0 to 5 added to -3 reaches 2. The full integer
    // range wraps to 0, which below() takes as all 2^64 values. Bounds in the wrong order would
    // wrap to a huge span, so they are refused first.
    uint64_t span = static_cast<uint64_t>(b) - static_cast<uint64_t>(a) + 1;
    merok::push(vm, merok::makeInteger(static_cast<int64_t>(static_cast<uint64_t>(a) + generator.below(span))));
}

void randomSeed(MerokVM* vm) {
    auto [n] = takeArguments<1>(vm);
    if (merok::isUndefined(n)) return merok::push(vm, merok::makeUndefined());
    if (!needInteger(vm, "randomseed", n)) return;
    // A negative seed converts modulo 2^64, so different integers remain different seeds.
    generator.seed(static_cast<uint64_t>(merok::integerOf(n)));
    merok::push(vm, merok::makeUndefined());
}

} // namespace

void merok_init(RegisterFn registerFunction) {
    using support::add;
    std::random_device device;
    // The first draw is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. This seed varies between loads; a script that wants a repeatable sequence calls
    // randomseed.
    generator.seed((static_cast<uint64_t>(device()) << 32) ^ device());

    add<unary<sqrtOf, SQRT, notNegative, BELOW_ZERO>>(registerFunction, "sqrt", 1);
    add<power>(registerFunction, "pow", 2);
    add<absolute>(registerFunction, "abs", 1);
    add<rounding<floorOf, FLOOR>>(registerFunction, "floor", 1);
    add<rounding<ceilOf, CEIL>>(registerFunction, "ceil", 1);
    add<rounding<roundOf, ROUND>>(registerFunction, "round", 1);
    // The same name may be registered again with another count, because the count is part of the
    // registered name: round_1 and round_2 are separate entries. log and random rely on this too.
    add<roundDigits>(registerFunction, "round", 2);
    add<rounding<truncOf, TRUNC>>(registerFunction, "trunc", 1);
    add<unary<sinOf, SIN, anyNumber, NONE>>(registerFunction, "sin", 1);
    add<unary<cosOf, COS, anyNumber, NONE>>(registerFunction, "cos", 1);
    add<unary<tanOf, TAN, anyNumber, NONE>>(registerFunction, "tan", 1);
    add<unary<asinOf, ASIN, unitRange, OUTSIDE_UNIT>>(registerFunction, "asin", 1);
    add<unary<acosOf, ACOS, unitRange, OUTSIDE_UNIT>>(registerFunction, "acos", 1);
    add<unary<atanOf, ATAN, anyNumber, NONE>>(registerFunction, "atan", 1);
    add<binary<atan2Of, ATAN2>>(registerFunction, "atan2", 2);
    add<unary<logOf, LOG, positive, NOT_POSITIVE>>(registerFunction, "log", 1);
    add<logBase>(registerFunction, "log", 2);
    add<unary<log10Of, LOG10, positive, NOT_POSITIVE>>(registerFunction, "log10", 1);
    add<unary<expOf, EXP, anyNumber, NONE>>(registerFunction, "exp", 1);
    // The sequence holds the 15 indices 0 to 14, and counting from 2 turns them into the argument
    // counts 2 to 16.
    support::addCounts<Extreme<false>::Of, 2>(registerFunction, "min", std::make_index_sequence<MAX_VALUES - 1>());
    support::addCounts<Extreme<true>::Of, 2>(registerFunction, "max", std::make_index_sequence<MAX_VALUES - 1>());
    add<binary<hypotOf, HYPOT>>(registerFunction, "hypot", 2);
    add<pi>(registerFunction, "pi", 0);
    add<e>(registerFunction, "e", 0);
    add<isNan>(registerFunction, "isnan", 1);
    add<randomUnit>(registerFunction, "random", 0);
    add<randomRange>(registerFunction, "random", 2);
    add<randomSeed>(registerFunction, "randomseed", 1);
}

// Commands other than info get null, meaning there is nothing to show. The text is a literal with
// static storage, so the pointer stays valid after the return. It is written by hand, so a newly
// registered function must be added here as well to be listed.
const char* merok_logic(const char* command, const char*) {
    if (std::string(command) != "info") return nullptr;
    return "Name|math\n"
           "Numbers|abs(x), floor(x), ceil(x), round(x), round(x, digits), trunc(x), min(a, b, ...), max(a, b, ...)\n"
           "Powers|sqrt(x), pow(x, y), exp(x), log(x), log(x, base), log10(x), hypot(x, y)\n"
           "Angles|sin(x), cos(x), tan(x), asin(x), acos(x), atan(x), atan2(y, x)\n"
           "Constants|pi(), e(), isnan(x)\n"
           "Random|random(), random(low, high), randomseed(n)\n"
           "Errors|MATH_DOMAIN_ERROR, ZERO_DIVISOR, TYPE_MISMATCH\n";
}
