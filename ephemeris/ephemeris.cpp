#include "ephemeris/ephemeris.hpp"

#include <pthread.h>
#include <swephexp.h>
#include <unistd.h>  // environ

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace ephemeris {

static_assert(gregorianCalendar == SE_GREG_CAL && julianCalendar == SE_JUL_CAL);

namespace {

// Far beyond every ephemeris libswe has (its files span about 13000 BC to
// 17000 AD, about ±1e7 days), so within it libswe answers with its own range
// errors; but near enough that its arithmetic stays finite and its messages
// fit their buffer: a Moshier range error at 1e170 days overruns it and
// aborts the process.
constexpr double julianDayLimit = 1e8;

// The only flags libswe documents for house cusps; others are ignored at
// best (sidereal with SEFLG_DPSIDEPS_1980 crashes libswe 2.10).
constexpr std::int32_t houseFlags = SEFLG_SIDEREAL | SEFLG_RADIANS | SEFLG_NONUT;

// libswe joins each folder of its path to a file name of up to 13 bytes in a
// buffer of AS_MAXCH; a longer path it silently replaces with its default,
// which starts with the working folder.
constexpr std::size_t dataPathLimit = AS_MAXCH - 1 - 13;

// Any Julian day: libswe loads its delta-T table on the first computation.
constexpr double j2000 = 2451545.0;

// Shortest text that reads back as the same double, as Python's repr.
std::string show(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// As Python shows a one-byte bytes.
std::string showByte(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 0x20 && code < 0x7f && byte != '\\' && byte != '\'')
        return std::string{"b'"} + byte + "'";
    constexpr char digits[] = "0123456789abcdef";
    return std::string{"b'\\x"} + digits[code >> 4] + digits[code & 15] + "'";
}

void requireFinite(const char* name, double value) {
    if (!std::isfinite(value))
        throw Error(std::string{name} + " must be finite, not " + show(value));
}

void requireJulianDay(const char* name, double tjd) {
    requireFinite(name, tjd);
    if (std::abs(tjd) > julianDayLimit) {
        throw Error(std::string{name} + " " + show(tjd) +
                    " is out of range: a Julian day must lie between " + show(-julianDayLimit) +
                    " and " + show(julianDayLimit));
    }
}

// libswe's message buffer; it leaves it untouched when there is nothing to say.
struct Message {
    char text[AS_MAXCH] = {};
    [[nodiscard]] std::string_view view() const { return text; }
};

[[noreturn]] void fail(const Message& message, std::string fallback) {
    throw Error(message.view().empty() ? std::move(fallback) : std::string{message.view()});
}

// libswe reads SE_EPHE_PATH in swe_set_ephe_path alone, and takes it instead
// of the path it is given; so the call sees the environment without it. The
// environment itself is left as it is: only `environ` points elsewhere for the
// call. A thread that reads the environment meanwhile without the caller's
// lock sees it without SE_EPHE_PATH; one that changes it loses its change.
void setPathWithoutEnvironment(const char* path) {
    if (getenv("SE_EPHE_PATH") == nullptr) {
        swe_set_ephe_path(path);
        return;
    }
    constexpr std::string_view variable = "SE_EPHE_PATH=";
    std::vector<char*> others;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view{*entry}.starts_with(variable)) others.push_back(*entry);
    }
    others.push_back(nullptr);
    char** const own = environ;
    environ = others.data();
    swe_set_ephe_path(path);
    environ = own;
}

// The process's choice. `generation` counts the choices; a thread's key holds
// the generation it took up (none before its first call).
std::mutex choiceMutex;
std::string chosenPath;  // empty: the system's
std::atomic<std::uintptr_t> generation{1};
std::optional<Span> systemSpan;  // known after the first thread's first call
bool systemSpanKnown = false;

// libswe leaves a thread's files open when the thread ends.
void closeFiles(void*) noexcept { swe_close(); }

pthread_key_t threadKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        const int failed = pthread_key_create(&made, closeFiles);
        if (failed != 0) throw Error(std::string{"cannot make a thread key: "} + strerror(failed));
        return made;
    }();
    return key;
}

// One computation of each body, of the houses and of delta T, at a moment the
// system's files cover: libswe opens its files and makes its buffers for them
// here, where nothing else is under way.
void warmUp() {
    std::array<double, 6> coordinates{};
    std::array<double, 13> cusps{};
    std::array<double, 10> ascmc{};
    char message[AS_MAXCH];
    swe_deltat(j2000);
    for (int body = SE_SUN; body <= SE_SATURN; ++body)
        swe_calc(j2000, body, SEFLG_SWIEPH | SEFLG_SPEED, coordinates.data(), message);
    swe_houses_ex2(j2000, 0, 47.0, 8.0, 'P', cusps.data(), ascmc.data(), nullptr, nullptr, message);
}

// Read once, after a warm-up with the system's data: the span of the files
// libswe found for the planets and the Moon.
std::optional<Span> spanOfLoadedFiles() {
    Span span{-HUGE_VAL, HUGE_VAL};
    for (const int file : {0, 1}) {  // libswe's numbers for the planet and Moon files
        double first = 0;
        double last = 0;
        int series = 0;
        if (swe_get_current_file_data(file, &first, &last, &series) == nullptr) return {};
        span = {std::max(span.first, first), std::min(span.last, last)};
    }
    return span;
}

void takeUpChoice(std::uintptr_t seen) {
    const std::lock_guard lock{choiceMutex};
    const std::uintptr_t now = generation.load(std::memory_order_relaxed);
    if (seen == 0) {
        setPathWithoutEnvironment(systemDataPath);
        swe_deltat(j2000);  // the delta-T table, from the system's folder
    }
    if (seen != 0 || !chosenPath.empty()) {
        setPathWithoutEnvironment(chosenPath.empty() ? systemDataPath : chosenPath.c_str());
    }
    warmUp();
    if (!systemSpanKnown && chosenPath.empty()) {
        systemSpan = spanOfLoadedFiles();
        systemSpanKnown = true;
    }
    // Keys of a process's first few dozen need no memory; a later one may.
    // The generation itself is the key's value, so that a thread's record
    // needs no allocation of its own.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): never used as a pointer
    if (pthread_setspecific(threadKey(), reinterpret_cast<void*>(now)) != 0) {
        throw std::bad_alloc();
    }
}

std::string dayText(double tjd) {
    int year = 0;
    int month = 0;
    int day = 0;
    double hour = 0;
    swe_revjul(tjd, SE_GREG_CAL, &year, &month, &day, &hour);
    char text[32];
    std::snprintf(text, sizeof text, "%d-%02d-%02d", year, month, day);
    return text;
}

// libswe names only the file it missed; the caller learns what the system's
// data covers.
std::string outsideTheData(const char* name, double tjd) {
    const std::lock_guard lock{choiceMutex};
    if (!chosenPath.empty()) return {};
    std::string text = std::string{name} + " " + show(tjd) + " lies outside ";
    if (systemSpan) {
        text += "the system's ephemeris files in " + std::string{systemDataPath} +
                ", which cover Julian days " + show(systemSpan->first) + " to " +
                show(systemSpan->last) + " (" + dayText(systemSpan->first) + " to " +
                dayText(systemSpan->last) + "), and ";
    }
    // libswe computes without files from 3000 BC to 3000 AD, by its manual.
    text += "libswe's analytic ephemeris (about 3000 BC to 3000 AD)";
    if (!systemSpan) {
        text += ", and there are no ephemeris files in " + std::string{systemDataPath} +
                " (Debian package swe-basic-data)";
    }
    return text + ": ";
}

Position checkedPosition(const char* name, double tjd, std::int32_t status,
                         const std::array<double, 6>& coordinates, const Message& message,
                         int body) {
    // A negative status other than ERR is a flag word with bit 31 set, as asked.
    if (status != ERR) return {coordinates, status};
    if (message.view().find("not found in PATH") != std::string_view::npos)
        throw Error(outsideTheData(name, tjd) + std::string{message.view()});
    fail(message, "libswe failed for body " + std::to_string(body));
}

}  // namespace

void enterThread() {
    const auto seen = reinterpret_cast<std::uintptr_t>(pthread_getspecific(threadKey()));
    if (seen != generation.load(std::memory_order_acquire)) takeUpChoice(seen);
}

void setDataPath(std::string_view path) {
    if (path.find('\0') != std::string::npos) throw Error("path must not contain a NUL character");
    const std::string folders{path.empty() ? systemDataPath : path};
    if (folders.size() > dataPathLimit) {
        throw Error("path '" + folders + "' is " + std::to_string(folders.size()) +
                    " bytes long: libswe takes at most " + std::to_string(dataPathLimit));
    }
    {
        const std::lock_guard lock{choiceMutex};
        chosenPath = folders == systemDataPath ? std::string{} : folders;
        generation.fetch_add(1, std::memory_order_release);
    }
    enterThread();
}

std::optional<Span> systemDataSpan() {
    enterThread();
    const std::lock_guard lock{choiceMutex};
    return systemSpan;
}

double julianDay(int year, int month, int day, double hour, int calendar) {
    requireFinite("hour", hour);
    // libswe reads every value but SE_GREG_CAL as Julian; a typo would
    // silently shift the date by days.
    if (calendar != gregorianCalendar && calendar != julianCalendar) {
        throw Error("cal must be GREG_CAL (1) or JUL_CAL (0), not " + std::to_string(calendar));
    }
    return swe_julday(year, month, day, hour, calendar);
}

double deltaT(double tjd) {
    requireJulianDay("tjd", tjd);
    enterThread();
    return swe_deltat(tjd);
}

Position position(double tjdEt, int body, std::int32_t flags) {
    requireJulianDay("tjd", tjdEt);
    enterThread();
    std::array<double, 6> coordinates{};
    Message message;
    const std::int32_t status = swe_calc(tjdEt, body, flags, coordinates.data(), message.text);
    return checkedPosition("tjd", tjdEt, status, coordinates, message, body);
}

Position positionUt(double tjdUt, int body, std::int32_t flags) {
    requireJulianDay("tjdut", tjdUt);
    enterThread();
    std::array<double, 6> coordinates{};
    Message message;
    const std::int32_t status = swe_calc_ut(tjdUt, body, flags, coordinates.data(), message.text);
    return checkedPosition("tjdut", tjdUt, status, coordinates, message, body);
}

Houses houses(double tjdUt, double latitude, double longitude, char system, std::int32_t flags) {
    requireJulianDay("tjdut", tjdUt);
    requireFinite("lat", latitude);
    if (std::abs(latitude) > 90) {
        throw Error("lat must lie between -90 and 90, not " + show(latitude));
    }
    requireFinite("lon", longitude);
    if ((flags & ~houseFlags) != 0) {
        throw Error("flags " + std::to_string(flags) +
                    " has bits houses_ex does not take: it takes only FLG_SIDEREAL (65536), "
                    "FLG_RADIANS (8192) and FLG_NONUT (64)");
    }

    enterThread();
    // libswe counts cusps from 1 and needs room for 36 Gauquelin sectors.
    // Given no room for the speeds, it spares computing them; the cusps, the
    // angles, the status and the message come out the same.
    std::array<double, 37> cusps{};
    std::array<double, 10> ascmc{};
    Message message;
    const int status =
        swe_houses_ex2(tjdUt, flags, latitude, longitude, static_cast<unsigned char>(system),
                       cusps.data(), ascmc.data(), nullptr, nullptr, message.text);
    // Inside the polar circles Placidus, Koch and Gauquelin cusps do not
    // exist; libswe then computes Porphyry's and reports an error, although
    // the Ascendant (the first cusp) is right. Unlike pyswisseph, which
    // raises, we return that result, so that a chart for the far north still
    // draws. The message is libswe's only sign of the fallback.
    const bool porphyry =
        status == ERR && message.view().find("switched to Porphyry") != std::string_view::npos;
    if (status == ERR && !porphyry)
        fail(message, "libswe failed for house system " + showByte(system));

    // libswe reads the letters of the house systems in either case.
    const bool sectors = (system == 'G' || system == 'g') && !porphyry;
    const std::size_t count = sectors ? 36 : 12;
    Houses result{std::vector<double>(cusps.begin() + 1, cusps.begin() + 1 + count), {}};
    std::copy_n(ascmc.begin(), result.ascmc.size(), result.ascmc.begin());
    return result;
}

}  // namespace ephemeris
