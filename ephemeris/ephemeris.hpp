// A thin layer over libswe (the Swiss Ephemeris): plain C++ types in and out,
// libswe's error strings and the argument checks as exceptions. It computes
// nothing itself.
//
// libswe keeps global state and is not thread-safe: callers serialise.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace ephemeris {

// What libswe reports as an error, and arguments it cannot be given safely.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where Debian's swe-basic-data puts libswe's data files; root's alone to write.
inline constexpr char systemDataPath[] = "/usr/share/libswe/ephe";

// Points libswe at the system's data files and has it read its delta-T table
// there. libswe's default search path starts with the working folder, and it
// reads the delta-T table once a process, at the first computation: called
// before any, this keeps every file of the working folder out.
void useSystemData();

// From now on libswe reads its planet, Moon and orbital-element files in the
// folders of `path`, separated by ':'; "" stands for the system's. The delta-T
// table stays the one read first. SE_EPHE_PATH in the environment, which
// libswe would take instead of `path`, is ignored.
void setDataPath(std::string_view path);

inline constexpr int julianCalendar = 0;
inline constexpr int gregorianCalendar = 1;

// The Julian day (UT) of a calendar date; `hour` is the decimal hour of that
// day, `calendar` one of the two above.
double julianDay(int year, int month, int day, double hour, int calendar);

// Delta T (ET - UT) in days.
double deltaT(double tjd);

struct Position {
    // Longitude, latitude, distance and their speeds per day.
    std::array<double, 6> coordinates;
    // The flags libswe actually used (it may fall back to another ephemeris).
    std::int32_t flags;
};

// A body's position at a Julian day in ephemeris time, or in universal time.
Position position(double tjdEt, int body, std::int32_t flags);
Position positionUt(double tjdUt, int body, std::int32_t flags);

struct Houses {
    // The first house's cusp first: 12 cusps, or the 36 Gauquelin sectors.
    std::vector<double> cusps;
    // Ascendant, MC, ARMC, Vertex, equatorial Ascendant, the two
    // co-Ascendants and the polar Ascendant.
    std::array<double, 8> ascmc;
};

// `flags` may combine only the bits libswe documents for houses: sidereal,
// radians, no nutation.
Houses houses(double tjdUt, double latitude, double longitude, char system, std::int32_t flags);

}  // namespace ephemeris
