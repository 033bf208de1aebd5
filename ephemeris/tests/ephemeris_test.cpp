/*
 * Checks the core against known dates, against itself and against direct calls of libswe, then
 * checks the messages of the errors it throws. The tests that expect defaultFlags back need the
 * system's ephemeris files, as libswe answers with other flags when it falls back. The data path
 * is one choice for the whole process, so the test that changes it puts the system's back before
 * it ends. Rejected calls are kept as lambdas in a table, and one parameterised test runs each and
 * looks for a part of its message.
 */
#include "ephemeris/ephemeris.hpp"
#include "testing/case_names.hpp"

#include <gtest/gtest.h>
#include <swephexp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using ephemeris::Error;

constexpr double epoch1970 = 2440587.5;  // 1970-01-01 00:00 UT
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Serves both as the request and as the expected answer: libswe returns these same flags only when
// it computed from its files.
constexpr std::int32_t defaultFlags = SEFLG_SWIEPH | SEFLG_SPEED;

// The message of the Error that `call` throws ("" if it throws none).
std::string errorOf(const std::function<void()>& call) {
    // Only ephemeris::Error is caught. Any other exception passes through and fails the test that
    // made the call.
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    }
    // Matches no entry of the tables below, whose expected parts are all non-empty, so a call that
    // should throw and does not is a failure too.
    return "";
}

TEST(SweJulianDay, CountsDaysInEitherCalendar) {
    // Julian days start at noon, so a midnight ends in .5 and the noon of the next check gives a
    // whole number. For the Julian calendar, 19 December 1969 plus 13 days is 1 January 1970, the
    // same day.
    EXPECT_EQ(ephemeris::julianDay(1970, 1, 1, 0.0, ephemeris::gregorianCalendar), epoch1970);
    EXPECT_EQ(ephemeris::julianDay(2000, 1, 1, 12.0, ephemeris::gregorianCalendar), 2451545.0);
    // The Julian calendar ran 13 days behind the Gregorian in the 20th century.
    EXPECT_EQ(ephemeris::julianDay(1969, 12, 19, 0.0, ephemeris::julianCalendar), epoch1970);
}

TEST(SwePosition, UniversalTimeIsEphemerisTimeLessDeltaT) {
    const double deltaT = ephemeris::deltaT(epoch1970);
    // Delta T comes in days: 40.2 seconds are about 0.000465 of a day.
    EXPECT_NEAR(deltaT * 86400, 40.2, 0.5);  // seconds, as observed for 1970
    // Counts on libswe numbering the bodies from the Sun to Saturn without a gap.
    for (int body = SE_SUN; body <= SE_SATURN; ++body) {
        const auto ut = ephemeris::positionUt(epoch1970, body, defaultFlags);
        const auto et = ephemeris::position(epoch1970 + deltaT, body, defaultFlags);
        EXPECT_EQ(ut.flags, defaultFlags) << "found the ephemeris files";
        for (std::size_t i = 0; i < et.coordinates.size(); ++i) {
            // The tolerance is tight enough to notice a forgotten delta T: the Moon moves some 13
            // degrees a day, so about 0.006 degrees in those 40 seconds.
            EXPECT_NEAR(ut.coordinates[i], et.coordinates[i], 1e-9) << body << ", " << i;
        }
    }
}

TEST(SweHouses, GivesTwelveCuspsTheFirstAtTheAscendant) {
    const auto houses = ephemeris::houses(epoch1970, 47.5, 8.5, 'P', 0);
    ASSERT_EQ(houses.cusps.size(), 12u);
    // In Placidus the first cusp is the Ascendant and the tenth, at index 9, is the MC. They are
    // compared exactly, as they should be the same number and not merely close.
    EXPECT_EQ(houses.cusps[0], houses.ascmc[0]);
    EXPECT_EQ(houses.cusps[9], houses.ascmc[1]);  // the MC
}

TEST(SweHouses, GivesThirtySixGauquelinSectors) {
    const auto sectors = ephemeris::houses(epoch1970, 47.5, 8.5, 'G', 0).cusps;
    EXPECT_EQ(sectors.size(), 36u);
    // Both cases of the letter stand for the Gauquelin sectors; comparing the vectors covers their
    // number as well.
    EXPECT_EQ(ephemeris::houses(epoch1970, 47.5, 8.5, 'g', 0).cusps, sectors);
}

// libswe would take SE_EPHE_PATH instead of the path it is given, in a
// thread's first call as in any later choice.
TEST(SweDataPath, IgnoresTheEnvironment) {
    const std::string nowhere = "/nonexistent/ephemeris";
    // Later checks use EXPECT, so that a failing one does not end the test before the path and the
    // environment are put back.
    ASSERT_EQ(setenv("SE_EPHE_PATH", nowhere.c_str(), 1), 0);
    std::int32_t newThreadFlags = 0;
    // A new thread has a libswe state of its own, so this is a first call made with the variable
    // already set. It is joined at once because calls must not overlap with changes to the
    // environment.
    std::thread{[&] {
        newThreadFlags = ephemeris::position(epoch1970, SE_SUN, defaultFlags).flags;
    }}.join();
    EXPECT_EQ(newThreadFlags, defaultFlags);
    // Without files libswe computes with its analytic ephemeris.
    ephemeris::setDataPath(nowhere + ":" + nowhere);
    // The file ephemeris bit is gone and the analytic one stands in its place, while the speed bit
    // stays.
    EXPECT_EQ(ephemeris::position(epoch1970, SE_SUN, defaultFlags).flags,
              SEFLG_MOSEPH | SEFLG_SPEED);
    // Later tests in the same process expect the system's files, and the choice would otherwise
    // outlive this test.
    ephemeris::setDataPath("");
    EXPECT_EQ(ephemeris::position(epoch1970, SE_SUN, defaultFlags).flags, defaultFlags);
    EXPECT_STREQ(getenv("SE_EPHE_PATH"), nowhere.c_str()) << "the environment is as it was";
    unsetenv("SE_EPHE_PATH");
}

// Placidus, Koch and Gauquelin cusps do not exist there: Porphyry's come
// back, from the same Ascendant and MC as in any system.
TEST(SweHouses, FallsBackToPorphyryInsideThePolarCircles) {
    // Both 70 degrees north and south lie beyond the polar circles at about 66.6 degrees; 90 is
    // the pole itself, the end of the accepted range.
    for (const double latitude : {70.0, -70.0, 90.0}) {
        const auto porphyry = ephemeris::houses(epoch1970, latitude, 8.5, 'O', 0);
        for (const char system : {'P', 'K', 'G'}) {
            const auto houses = ephemeris::houses(epoch1970, latitude, 8.5, system, 0);
            // Equal vectors have equal lengths, so 'G' must give 12 cusps here and not its usual
            // 36.
            EXPECT_EQ(houses.cusps, porphyry.cusps) << latitude << " " << system;
            EXPECT_EQ(houses.ascmc[0], porphyry.ascmc[0]);
        }
    }
}

// The houses are asked for without their speeds; libswe's full computation,
// speeds included, gives the same cusps and angles to the bit, in every
// system, at every kind of latitude (the polar fallback too), with each flag.
TEST(SweHouses, AreThoseOfTheComputationWithSpeeds) {
    constexpr double tjd = epoch1970 + 1234.56;
    // 26 systems at 7 latitudes with 4 flag values make 728 comparisons.
    for (const char system : std::string_view{"PKORCEWBGgMTUXHAVYNFDILQSJ"}) {
        for (const double latitude : {-89.5, -70.0, -23.4, 0.0, 47.5, 66.0, 80.0}) {
            for (const std::int32_t flags : {0, SEFLG_SIDEREAL, SEFLG_RADIANS, SEFLG_NONUT}) {
                // libswe leaves index 0 of the cusps unused and numbers them from 1, so the 36
                // Gauquelin sectors need 37 places.
                std::array<double, 37> cusps{};
                std::array<double, 10> ascmc{};
                std::array<double, 37> cuspSpeeds{};
                std::array<double, 10> ascmcSpeeds{};
                char message[AS_MAXCH] = {};
                const int status =
                    swe_houses_ex2(tjd, flags, latitude, 8.5, system, cusps.data(), ascmc.data(),
                                   cuspSpeeds.data(), ascmcSpeeds.data(), message);
                // libswe also returns ERR when it falls back to Porphyry's cusps, but the results
                // are then filled in and must be compared. An ERR whose message does not mention
                // Porphyry is a real failure, which the core has to throw.
                if (status == ERR &&
                    std::string_view{message}.find("Porphyry") == std::string_view::npos) {
                    EXPECT_THROW(ephemeris::houses(tjd, latitude, 8.5, system, flags), Error);
                    continue;
                }
                const auto houses = ephemeris::houses(tjd, latitude, 8.5, system, flags);
                // Skips the unused index 0: 12 cusps are taken from places 1 to 12, 36 sectors
                // from places 1 to 36.
                const std::vector<double> expected(cusps.begin() + 1,
                                                   cusps.begin() + 1 + houses.cusps.size());
                EXPECT_EQ(houses.cusps, expected) << system << " " << latitude << " " << flags;
                // Compares the 8 angles the core returns with the first 8 of libswe's 10 places.
                EXPECT_TRUE(std::equal(houses.ascmc.begin(), houses.ascmc.end(), ascmc.begin()))
                    << system << " " << latitude << " " << flags;
            }
        }
    }
}

struct Rejected {
    const char* name;
    std::function<void()> call;
    const char* message;  // a part of the message
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Rejected. Without it, a failure would print the bytes of the struct.
void PrintTo(const Rejected& rejected, std::ostream* out) { *out << rejected.name; }

// Needs no members; it exists so that both tables below can feed the one TEST_P.
class SweRejects : public testing::TestWithParam<Rejected> {};

TEST_P(SweRejects, WithAMessageNamingTheValue) {
    const std::string message = errorOf(GetParam().call);
    // Looks for a part of the message only, so the wording around it may change without breaking
    // the test.
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << "got: " << message;
}

// 1e300 days would overrun libswe's message buffer and abort the process.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SweRejects,
    testing::Values(
        Rejected{"hour", [] { ephemeris::julianDay(1970, 1, 1, nan, 1); },
                 "hour must be finite, not nan"},
        Rejected{"calendar", [] { ephemeris::julianDay(1970, 1, 1, 0, 2); }, "not 2"},
        Rejected{"deltat", [] { ephemeris::deltaT(-inf); }, "tjd must be finite, not -inf"},
        Rejected{"deltat_range", [] { ephemeris::deltaT(1e300); }, "tjd 1e+300 is out of range"},
        Rejected{"calc", [] { ephemeris::position(nan, 0, defaultFlags); }, "tjd must be finite"},
        Rejected{"calc_range", [] { ephemeris::position(-1e300, 0, SEFLG_MOSEPH); },
                 "tjd -1e+300 is out"},
        Rejected{"calc_ut", [] { ephemeris::positionUt(inf, 0, defaultFlags); },
                 "tjdut must be finite"},
        Rejected{"calc_ut_range", [] { ephemeris::positionUt(1e300, 0, SEFLG_MOSEPH); },
                 "tjdut 1e+300"},
        Rejected{"houses_time", [] { ephemeris::houses(nan, 0, 0, 'P', 0); },
                 "tjdut must be finite"},
        Rejected{"houses_range", [] { ephemeris::houses(1e300, 0, 0, 'P', 0); }, "tjdut 1e+300"},
        Rejected{"latitude", [] { ephemeris::houses(epoch1970, nan, 0, 'P', 0); },
                 "lat must be finite, not nan"},
        Rejected{"north", [] { ephemeris::houses(epoch1970, 90.5, 0, 'P', 0); }, "not 90.5"},
        Rejected{"south", [] { ephemeris::houses(epoch1970, -91, 0, 'P', 0); }, "not -91"},
        Rejected{"longitude", [] { ephemeris::houses(epoch1970, 0, inf, 'P', 0); },
                 "lon must be finite, not inf"},
        // libswe would read its default path, the working folder first.
        Rejected{"path_length", [] { ephemeris::setDataPath(std::string(243, 'd')); },
                 "is 243 bytes long: libswe takes at most 242"},
        Rejected{"path_nul",
                 [] {
                     // The length is given because the constructor from a plain literal would stop
                     // at the NUL and pass the valid path "/tmp". The six characters are the four
                     // of /tmp, the NUL and the last slash.
                     ephemeris::setDataPath(std::string{"/tmp\0/", 6});
                 },
                 "path must not contain a NUL character"},
        // Sidereal with this bit crashes libswe's house code.
        Rejected{
            "house_flags",
            [] { ephemeris::houses(epoch1970, 0, 0, 'P', SEFLG_SIDEREAL | SEFLG_DPSIDEPS_1980); },
            "flags 327680 has bits"}),
    test_names::byName);

// libswe's own messages, passed on.
INSTANTIATE_TEST_SUITE_P(
    Library, SweRejects,
    testing::Values(
        Rejected{"planet", [] { ephemeris::position(epoch1970, 23, defaultFlags); },
                 "illegal planet number 23."},
        Rejected{"planet_ut", [] { ephemeris::positionUt(epoch1970, -5, defaultFlags); },
                 "illegal planet number -5."},
        Rejected{"moshier_range", [] { ephemeris::position(1e7, SE_MOON, SEFLG_MOSEPH); },
                 "outside Moshier's Moon range"},
        Rejected{"topocentric", [] { ephemeris::position(epoch1970, SE_SUN, SEFLG_TOPOCTR); },
                 "geographic position has not been set"},
        // The Sunshine houses need the Sun, which no ephemeris has there;
        // libswe fails without a word.
        Rejected{"silent", [] { ephemeris::houses(400000, 0, 0, 'I', 0); },
                 "libswe failed for house system b'I'"}),
    test_names::byName);

TEST(SweHouses, TakesTheDocumentedFlagsAndTheWholeLatitudeRange) {
    // Each documented bit alone, none, and all three together, so that a check of the flags cannot
    // refuse a permitted combination.
    for (const std::int32_t flags : {0, SEFLG_SIDEREAL, SEFLG_RADIANS, SEFLG_NONUT,
                                     SEFLG_SIDEREAL | SEFLG_RADIANS | SEFLG_NONUT}) {
        EXPECT_NO_THROW(ephemeris::houses(epoch1970, 47.5, 8.5, 'P', flags)) << flags;
    }
    // The limits themselves are allowed: -90 passes where the table above has -91 rejected.
    EXPECT_NO_THROW(ephemeris::houses(epoch1970, -90, -180, 'P', 0));
}

}  // namespace
