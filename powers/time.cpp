// time: the clock, waiting, and arithmetic on date-times. Date-times are
// texts "YYYY-MM-DD HH:MM:SS" (or "YYYY-MM-DD") on the calendar we use today,
// without time zones: adding 1 d always adds 24 hours. Every function takes a
// fixed number of arguments (registered as name_N).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

#include "support.h"

namespace {

using support::fail;
using support::needInteger;
using support::needNumber;
using support::needText;
using support::passesUndefined;
using support::pushText;
using support::takeArguments;

// now(format): local time through strftime; now() is "%Y-%m-%d %H:%M:%S".
void nowAs(MerokVM* vm, const std::string& format) {
    if (format.empty()) return pushText(vm, "");
    // Bounds the buffer below, which grows with the format: 4096 bytes ask for 256 + 4096 * 64 =
    // 262400.
    if (format.size() > 4096) return fail(vm, INVALID_OPERATION, "now", "the format is longer than 4096 bytes");
    std::time_t t = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own structure, whereas localtime would use one shared by all
    // threads.
    if (!localtime_r(&t, &local)) return fail(vm, TIME_ERROR, "now", "the local time is unknown");
    // strftime gives 0 both for a result that does not fit and for an empty one.
    std::string out(256 + format.size() * 64, '\0');
    std::size_t n = std::strftime(out.data(), out.size(), format.c_str(), &local);
    // Cuts the buffer to what was written; with a return of 0 the result is an empty text.
    out.resize(n);
    pushText(vm, std::move(out));
}
void now0(MerokVM* vm) { nowAs(vm, "%Y-%m-%d %H:%M:%S"); }
void now1(MerokVM* vm) {
    auto [format] = takeArguments<1>(vm);
    if (merok::isUndefined(format)) return merok::push(vm, merok::makeUndefined());
    if (!needText(vm, "now", format)) return;
    nowAs(vm, std::string(merok::textOf(format)));
}

void epoch(MerokVM* vm) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    merok::push(vm, merok::makeInteger(std::chrono::duration_cast<std::chrono::seconds>(since).count()));
}
// Keeps the fraction of a second that epoch cuts off.
void epochFloat(MerokVM* vm) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    merok::push(vm, merok::makeFloat(std::chrono::duration<double>(since).count()));
}
// Milliseconds of a clock that never goes back, from an arbitrary start.
void millis(MerokVM* vm) {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    merok::push(vm, merok::makeInteger(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()));
}

// sleep(ms): waits in short slices, so that a stop request ends it early.
constexpr double MAX_SLEEP_MS = 86400000.0; // one day
void sleepFor(MerokVM* vm) {
    auto [ms] = takeArguments<1>(vm);
    if (merok::isUndefined(ms)) return merok::push(vm, merok::makeUndefined());
    if (!needNumber(vm, "sleep", ms)) return;
    double wait = merok::numberOf(ms);
    // Written as !(wait >= 0) so that a NaN is refused too, as it fails every comparison. The
    // upper bound also keeps the conversion to clock ticks below in range.
    if (!(wait >= 0) || wait > MAX_SLEEP_MS)
        return fail(vm, INVALID_OPERATION, "sleep", support::shown(ms) + " ms is outside 0 .. 86400000");
    using namespace std::chrono;
    // A fixed end on a clock that is never set back. Each slice is measured against it, so the
    // small delays of the single waits do not add up.
    auto until = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double, std::milli>(wait));
    constexpr auto slice = milliseconds(20);
    // The stop request is looked at before each slice, so it is noticed after about 20 ms at most.
    // sleep(50) waits roughly 20, 20 and 10 ms; sleep(0) does not enter the loop.
    for (auto left = until - steady_clock::now(); left > steady_clock::duration::zero() && !merok::interrupted(vm);
         left = until - steady_clock::now())
        std::this_thread::sleep_for(left < slice ? left : steady_clock::duration(slice));
    merok::push(vm, merok::makeUndefined());
}

// ---- Date-times as seconds from 1970-01-01 00:00:00 on the proleptic
// Gregorian calendar (the days-from-civil algorithm of H. Hinnant).

int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as months of the year before, so a year begins in March and the
    // leap day is its last day.
    y -= m <= 2;
    // Division in C++ rounds toward zero, so a negative year is shifted by 399 to round down; this
    // keeps yoe within 0 .. 399. One era is 400 years or 146097 days.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Days since 1 March; the expression with 153 gives the days before each month. For
    // 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, so doe is 135080 and the result 584388 +
    // 135080 - 719468 = 0.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, with the same years that begin in March. Day 0 gives era 4, doe
// 135080, yoe 369, doy 306 and mp 10, which is turned back into 1 January 1970.
void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // The corrections take out the leap days before the division by 365; without them the last
    // days of a year could land in the next one.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2);
}

bool leapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 .. 12, as it indexes the table; parseDateTime tests the month before it calls this.
int64_t daysInMonth(int64_t y, int64_t m) {
    static constexpr int64_t DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : DAYS[m - 1];
}

// Reads exactly `width` digits at text[at].
bool readDigits(std::string_view text, std::size_t at, std::size_t width, int64_t& out) {
    // Being too short is a plain false, so callers may try any position. Signs and blanks are
    // refused, and out is meaningful just when the result is true.
    if (at + width > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

struct DateTime {
    int64_t seconds = 0; // from 1970-01-01 00:00:00
    bool dateOnly = false;
};

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SS", a real date.
bool parseDateTime(std::string_view text, DateTime& out) {
    int64_t y, mo, d, h = 0, mi = 0, s = 0;
    // The order counts: the size is tested before text[4] and text[7] are read.
    if (!readDigits(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !readDigits(text, 5, 2, mo) ||
        text[7] != '-' || !readDigits(text, 8, 2, d))
        return false;
    out.dateOnly = text.size() == 10;
    if (!out.dateOnly) {
        if (text.size() != 19 || (text[10] != ' ' && text[10] != 'T') || !readDigits(text, 11, 2, h) ||
            text[13] != ':' || !readDigits(text, 14, 2, mi) || text[16] != ':' || !readDigits(text, 17, 2, s))
            return false;
    }
    // Checks the calendar and not just the form: 2023-02-29 and 24:00:00 are refused, and so is a
    // leap second, :60.
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) return false;
    out.seconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

std::string formatDateTime(int64_t seconds, bool dateOnly) {
    // Rounds down for times before 1970, so that rest stays within 0 .. 86399. For -1, days is -1
    // and rest 86399, which is 1969-12-31 23:59:59.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    int64_t y, m, d;
    civilFromDays(days, y, m, d);
    char buffer[96];
    if (dateOnly)
        std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                      static_cast<long long>(m), static_cast<long long>(d));
    else
        std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(y),
                      static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rest / 3600),
                      static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return buffer;
}

// The result 0 means an unknown unit. Only these exact lower-case letters count, and m is minutes,
// not months.
int64_t unitSeconds(std::string_view unit) {
    if (unit == "s") return 1;
    if (unit == "m") return 60;
    if (unit == "h") return 3600;
    if (unit == "d") return 86400;
    if (unit == "w") return 604800;
    return 0;
}

// dateadd(when, amount, unit): when moved by amount units (s, m, h, d, w;
// a negative amount goes back). A date without a time stays one for d and w.
void dateAdd(MerokVM* vm) {
    auto [when, amount, unit] = takeArguments<3>(vm);
    if (passesUndefined<3>(vm, {when, amount, unit})) return;
    if (!needText(vm, "dateadd", when) || !needInteger(vm, "dateadd", amount) || !needText(vm, "dateadd", unit))
        return;
    DateTime start;
    if (!parseDateTime(merok::textOf(when), start))
        return fail(vm, DATE_ERROR, "dateadd", support::shown(when) + " is not a date (YYYY-MM-DD HH:MM:SS)");
    int64_t size = unitSeconds(merok::textOf(unit));
    if (size == 0) return fail(vm, TIME_ERROR, "dateadd", support::shown(unit) + " is not a unit (s, m, h, d, w)");
    int64_t moved = 0, result = 0;
    // Years 0000 to 9999 are what the text form holds.
    const int64_t first = daysFromCivil(0, 1, 1) * 86400, last = daysFromCivil(10000, 1, 1) * 86400 - 1;
    // The product and the sum are checked for overflow before the range is compared, since a
    // wrapped value could fall inside it by chance.
    if (__builtin_mul_overflow(merok::integerOf(amount), size, &moved) ||
        __builtin_add_overflow(start.seconds, moved, &result) || result < first || result > last)
        return fail(vm, DATE_ERROR, "dateadd", "the result lies outside the years 0000 .. 9999");
    // With units below a day the time has to appear: "2024-02-28" plus 24 h gives "2024-02-29
    // 00:00:00", while plus 1 d gives "2024-02-29".
    pushText(vm, formatDateTime(result, start.dateOnly && size >= 86400));
}

} // namespace

void merok_init(RegisterFn registerFunction) {
    using support::add;
    // now is registered once for each number of arguments, with a function of its own for each.
    add<now0>(registerFunction, "now", 0);
    add<now1>(registerFunction, "now", 1);
    add<epoch>(registerFunction, "epoch", 0);
    add<epochFloat>(registerFunction, "epochf", 0);
    add<millis>(registerFunction, "millis", 0);
    add<sleepFor>(registerFunction, "sleep", 1);
    add<dateAdd>(registerFunction, "dateadd", 3);
}

const char* merok_logic(const char* command, const char*) {
    if (std::string(command) != "info") return nullptr;
    return "Name|time\n"
           "Clock|now(), now(format), epoch(), epochf(), millis()\n"
           "Wait|sleep(ms)\n"
           "Dates|dateadd(when, amount, unit) with unit s, m, h, d or w\n"
           "Errors|TIME_ERROR, DATE_ERROR, TYPE_MISMATCH, INVALID_OPERATION\n";
}
