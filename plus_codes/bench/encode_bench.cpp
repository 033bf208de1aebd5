// The cost of one 10-digit code, over points spread across the globe.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

#include "plus_codes/olc.hpp"

namespace {

// The points include both signs, the origin, a latitude close to the pole and a longitude of
// -905.2140625, which has to be normalised by whole turns, so the time reported is an average over
// these cases.
void encodeTenDigits(benchmark::State& state) {
    constexpr std::array<std::array<double, 2>, 8> points{{{47.365590, 8.524997},
                                                           {-33.8688, 151.2093},
                                                           {37.539669125, -122.375069724},
                                                           {-41.2730625, -905.2140625},
                                                           {89.9999, -179.9999},
                                                           {0.0, 0.0},
                                                           {64.1466, -21.9426},
                                                           {-0.5, 179.5}}};
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps after eight points, so any number of iterations stays within the table.
        const auto& [latitude, longitude] = points[i++ % points.size()];
        // Keeps the unused result alive, so that the compiler cannot drop the work being timed.
        benchmark::DoNotOptimize(olc::encode(latitude, longitude, 10));
    }
}

}  // namespace

BENCHMARK(encodeTenDigits);
