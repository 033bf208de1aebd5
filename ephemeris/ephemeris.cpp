#include "ephemeris/ephemeris.hpp"

#include <swephexp.h>
#include <unistd.h>  // environ

#include <algorithm>
#include <charconv>
#include <cmath>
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

Position checkedPosition(std::int32_t status, const std::array<double, 6>& coordinates,
                         const Message& message, int body) {
    // A negative status other than ERR is a flag word with bit 31 set, as asked.
    if (status == ERR) fail(message, "libswe failed for body " + std::to_string(body));
    return {coordinates, status};
}

// libswe reads SE_EPHE_PATH in swe_set_ephe_path alone, and takes it instead
// of the path it is given; so the call sees the environment without it. The
// environment itself is left as it is: only `environ` points elsewhere for the
// call (other threads reading it then see it without SE_EPHE_PATH).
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

}  // namespace

void useSystemData() {
    setDataPath("");
    swe_deltat(j2000);
}

void setDataPath(std::string_view path) {
    const std::string folders{path.empty() ? systemDataPath : path};
    if (folders.find('\0') != std::string::npos)
        throw Error("path must not contain a NUL character");
    if (folders.size() > dataPathLimit) {
        throw Error("path '" + folders + "' is " + std::to_string(folders.size()) +
                    " bytes long: libswe takes at most " + std::to_string(dataPathLimit));
    }
    setPathWithoutEnvironment(folders.c_str());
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
    return swe_deltat(tjd);
}

Position position(double tjdEt, int body, std::int32_t flags) {
    requireJulianDay("tjd", tjdEt);
    std::array<double, 6> coordinates{};
    Message message;
    const std::int32_t status = swe_calc(tjdEt, body, flags, coordinates.data(), message.text);
    return checkedPosition(status, coordinates, message, body);
}

Position positionUt(double tjdUt, int body, std::int32_t flags) {
    requireJulianDay("tjdut", tjdUt);
    std::array<double, 6> coordinates{};
    Message message;
    const std::int32_t status = swe_calc_ut(tjdUt, body, flags, coordinates.data(), message.text);
    return checkedPosition(status, coordinates, message, body);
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
