// The floor under drawSigil: the same work for one picture in plain C++ over
// libswe, with no interpreter, no module and no drawing objects in between.
// The UTC date, the Julian day, delta T, the seven bodies with their speeds
// and the Placidus houses; the three progress lines; an SVG document of the
// same elements and size, its numbers in the shortest form and its ids
// prefixed with a hash of the text; and the same save as drawSvg's, which is
// plain C++ already.
//
//     picture_floor <target.svg> <moments file>
//
// The moments file holds seconds since the Unix epoch, one a line. Each line
// on standard input then draws every moment in turn to <target.svg> and
// answers with the seconds that took, so that a driver can interleave the
// floor with the runs it is compared with; the end of input ends it.
#include <swephexp.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "canvas/core/save.hpp"
#include "chart/rings.hpp"
#include "glyphs/geometry.hpp"

namespace {

// The place and the codes of the drawSigil benchmark: the location code of
// (47.0000625, 8.0000625) cut as the command line cuts it.
constexpr double latitude = 47.0000625;
constexpr double longitude = 8.0000625;
constexpr std::u32string_view squareCode = U"2222+22";
constexpr std::u32string_view radialCode = U"8FVC";

[[noreturn]] void fail(const std::string& step) {
    throw std::system_error(errno, std::generic_category(), step);
}

class Text {
public:
    Text& operator<<(std::string_view text) {
        out_.append(text);
        return *this;
    }
    Text& operator<<(char character) {
        out_.push_back(character);
        return *this;
    }
    Text& operator<<(double number) {
        char digits[32];
        out_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
        return *this;
    }
    Text& operator<<(long number) {
        char digits[24];
        out_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
        return *this;
    }
    // A definition's id, its per-document prefix a placeholder until patch().
    Text& id(char kind, long number) {
        prefixes_.push_back(out_.size());
        out_.append("________-");
        out_.push_back(kind);
        return *this << number;
    }
    // Each id's prefix from a hash of the whole text, as the canvas writes them.
    void patch() {
        std::uint64_t hash = out_.size();
        std::size_t at = 0;
        for (; at + 8 <= out_.size(); at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, out_.data() + at, sizeof word);
            hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
            hash ^= hash >> 32;
        }
        char prefix[8];
        prefix[0] = static_cast<char>('a' + hash % 26);
        constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
        hash /= 26;
        for (int i = 1; i < 8; ++i, hash /= 36) prefix[i] = digits[hash % 36];
        for (const std::size_t at : prefixes_) std::memcpy(out_.data() + at, prefix, sizeof prefix);
    }
    void clear() {
        out_.clear();
        prefixes_.clear();
    }
    std::string_view view() const { return out_; }

private:
    std::string out_;
    std::vector<std::size_t> prefixes_;
};

struct Sky {
    std::array<double, 6> bodies[7];
    double ascendant;
};

Sky computeSky(double epoch) {
    const std::time_t seconds = static_cast<std::time_t>(std::floor(epoch));
    std::tm utc{};
    if (gmtime_r(&seconds, &utc) == nullptr) fail("gmtime");
    const double hours = runify::chart::dayHours(utc.tm_hour, utc.tm_min, utc.tm_sec);
    const double jd =
        swe_julday(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, hours, SE_GREG_CAL);
    const double te = jd + swe_deltat(jd);
    Sky sky{};
    char message[AS_MAXCH];
    for (int body = 0; body < runify::chart::bodyCount; ++body) {
        if (swe_calc(te, body, SEFLG_SWIEPH | SEFLG_SPEED, sky.bodies[body].data(), message) < 0) {
            throw std::runtime_error(message);
        }
    }
    double cusps[13];
    double ascmc[10];
    if (swe_houses_ex(jd, 0, latitude, longitude, 'P', cusps, ascmc) < 0) {
        throw std::runtime_error("houses failed");
    }
    sky.ascendant = cusps[1];
    return sky;
}

void progress(Text& out, std::string_view what, std::u32string_view code) {
    out << "('" << what << "', [";
    bool first = true;
    for (const char32_t character : code) {
        if (character == U'+') continue;
        out << (first ? "'" : ", '") << static_cast<char>(character) << "'";
        first = false;
    }
    out << "])\n";
}

void gradient(Text& svg, int id, std::string_view stops) {
    svg << "<radialGradient id=\"";
    svg.id('g', id) << "\" gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" r=\"260\">\n"
                    << stops << "</radialGradient>\n";
}

void markers(Text& svg, int first, int gradientId) {
    const long g = gradientId;
    svg << "<marker id=\"";
    svg.id('m', first)
        << "\" viewBox=\"-0.8 -0.5 1.3 1\" markerWidth=\"6.5\" markerHeight=\"5\" "
           "markerUnits=\"strokeWidth\" orient=\"auto\">\n"
        << "<circle cx=\"-0.3\" cy=\"0\" r=\"0.3\" stroke-width=\"0.2\" stroke=\"url(#";
    svg.id('g', g) << ")\" fill=\"none\"/>\n</marker>\n<marker id=\"";
    svg.id('m', first + 1)
        << "\" viewBox=\"-0.5 -0.5 1 1\" markerWidth=\"5\" markerHeight=\"5\" "
           "markerUnits=\"strokeWidth\" orient=\"auto\">\n"
        << "<line x1=\"-0\" y1=\"-0.5\" x2=\"0\" y2=\"0.5\" stroke-width=\"0.2\" stroke=\"url(#";
    svg.id('g', g) << ")\"/>\n</marker>\n";
}

// A point on the unit circle, `degrees` counter-clockwise from the x axis.
std::array<double, 2> unitPoint(double degrees) {
    const double radians = std::fmod(degrees, 360.0) * (std::numbers::pi / 180.0);
    return {std::cos(radians), std::sin(radians)};
}

void ring(Text& svg, int index, double degree) {
    const runify::chart::Ring ring = runify::chart::ring(index, degree);
    const double r = static_cast<double>(ring.radius);
    const auto start = unitPoint(ring.startArc);
    const auto end = unitPoint(ring.endArc);
    svg << "<path d=\"M" << r * start[0] << " " << r * start[1] << " A" << ring.radius << " "
        << ring.radius << " 0 1 1 " << r * end[0] << " " << r * end[1] << "\" stroke=\"url(#";
    svg.id('g', 2) << ")\" stroke-width=\"7\" fill=\"none\"/>\n";
}

template <class Number>
void step(Text& svg, runify::glyphs::PathWalk<Number>& walk, Number x, Number y) {
    const auto next = walk.to(x, y);
    svg << (next.move ? "M" : " l") << next.x << " " << next.y;
}

void sigilEnd(Text& svg, int gradientId, int firstMarker) {
    svg << "\" stroke-width=\"7\" stroke=\"url(#";
    svg.id('g', gradientId) << ")\" fill=\"none\" marker-start=\"url(#";
    svg.id('m', firstMarker) << ")\" marker-end=\"url(#";
    svg.id('m', firstMarker + 1) << ")\"/>\n";
}

void document(Text& svg, const Sky& sky) {
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"600\" "
           "height=\"600\" viewBox=\"-300 -300 600 600\">\n<defs>\n";
    gradient(svg, 1,
             "<stop offset=\"0\" stop-color=\"#211d05\" stop-opacity=\"1\"/>\n"
             "<stop offset=\"1\" stop-color=\"black\" stop-opacity=\"1\"/>\n");
    gradient(svg, 2,
             "<stop offset=\"0.5\" stop-color=\"#d17b0a\" stop-opacity=\"1\"/>\n"
             "<stop offset=\"1\" stop-color=\"#453905\" stop-opacity=\"1\"/>\n");
    markers(svg, 1, 2);
    gradient(svg, 3,
             "<stop offset=\"0.5\" stop-color=\"white\" stop-opacity=\"0.8\"/>\n"
             "<stop offset=\"1\" stop-color=\"grey\" stop-opacity=\"1\"/>\n");
    markers(svg, 3, 3);
    svg << "</defs>\n<g transform=\"scale(1,-1)\">\n<circle cx=\"0\" cy=\"0\" r=\"260\" "
           "fill=\"url(#";
    svg.id('g', 1) << ")\" stroke-width=\"0\"/>\n";
    ring(svg, 0, sky.ascendant);
    for (int body = 0; body < runify::chart::bodyCount; ++body) {
        ring(svg, body + 1, sky.bodies[body][0]);
    }

    svg << "<path d=\"";
    runify::glyphs::PathWalk<double> rays;
    long long position = 0;
    for (const char32_t character : radialCode) {
        const auto ray = runify::glyphs::ray(position++, *runify::glyphs::alphabetIndex(character));
        const auto radius = static_cast<double>(ray.radius);
        const auto angle = static_cast<double>(ray.angle);
        step(svg, rays, radius * std::cos(angle), radius * std::sin(angle));
    }
    sigilEnd(svg, 2, 1);

    svg << "<path d=\"";
    runify::glyphs::PathWalk<long> grid;
    for (const char32_t character : squareCode) {
        if (character == U'+') continue;
        const auto point = *runify::glyphs::gridPoint(character);
        step(svg, grid, point.x, point.y);
    }
    sigilEnd(svg, 3, 3);
    svg << "</g>\n</svg>\n";
    svg.patch();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: picture_floor <target.svg> <moments file>\n", stderr);
        return 2;
    }
    const std::string target = argv[1];
    std::vector<double> moments;
    std::ifstream file{argv[2]};
    for (double moment = 0; file >> moment;) moments.push_back(moment);
    if (moments.empty()) {
        std::fprintf(stderr, "picture_floor: no moments in %s\n", argv[2]);
        return 2;
    }

    try {
        Text lines;
        Text svg;
        for (int request; (request = std::getchar()) != EOF;) {
            if (request != '\n') continue;
            const auto start = std::chrono::steady_clock::now();
            for (const double epoch : moments) {
                lines.clear();
                svg.clear();
                lines << "('" << runify::chart::progressWords << "', " << epoch << ")\n";
                const Sky sky = computeSky(epoch);
                progress(lines, runify::glyphs::progressWords, radialCode);
                progress(lines, runify::glyphs::progressWords, squareCode);
                document(svg, sky);
                canvas::saveFile(target, svg.view());
            }
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            std::printf("%.9f %zu\n", elapsed.count(), svg.view().size());
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "picture_floor: %s\n", error.what());
        return 1;
    }
    return 0;
}
