// A thin layer over libswe (the Swiss Ephemeris): plain C++ types in and out,
// libswe's error strings and the argument checks as exceptions. It computes
// nothing itself.
//
// libswe keeps its state per thread (its data path, its delta-T table, its
// open files and their buffers), so the process makes one choice of data and
// each thread takes it up at its first call after the choice changed: no
// thread ever reads the working folder. Calls from different threads may
// overlap; callers serialise them with every reader and writer of the
// environment (a binding holds the GIL), as taking up a path hides
// SE_EPHE_PATH from libswe by pointing `environ` elsewhere for that time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// Brings the calling thread's libswe to the process's choice; every function
// below that calls libswe does so first (about 3 ns when nothing changed).
// A thread's first call points libswe at the system's folder and reads its
// delta-T table there (libswe's default path starts with the working folder,
// and it reads that table once a thread), then takes up the chosen path; each
// new path is followed by one computation of every body, of the houses and
// of delta T, so that libswe makes its buffers here and none later. A
// failing allocation inside libswe is not reported by libswe: it would crash
// here rather than in a later computation. libswe's thread-local data itself
// is made by the C library at a new thread's first call, which aborts the
// process when it cannot be allocated.
void enterThread();

// From each thread's next call on, libswe reads its planet, Moon and
// orbital-element files in the folders of `path`, separated by ':'; "" stands
// for the system's. The calling thread takes it up at once. The delta-T table
// stays the system's. SE_EPHE_PATH in the environment, which libswe would
// take instead of `path`, is ignored.
void setDataPath(std::string_view path);

// The Julian days (ephemeris time) the system's planet and Moon files cover;
// nothing when they are missing, and libswe computes with its analytic
// ephemeris instead.
struct Span {
    double first;
    double last;
};
std::optional<Span> systemDataSpan();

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
