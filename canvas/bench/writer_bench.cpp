// Building and writing large drawings: one long path, and many small
// elements sharing a gradient. Bytes per second are of SVG text written.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "canvas/core/model.hpp"
#include "canvas/core/writer.hpp"

namespace {

// The single moveTo comes first because lineBy throws on an empty path. The document therefore
// holds one element with segments + 1 commands, and a count of zero still gives a valid path.
canvas::Document longPath(std::int64_t segments) {
    canvas::Document document = canvas::Document::centered(600, 600);
    canvas::Path path;
    path.moveTo(-103, -112);
    for (std::int64_t i = 0; i < segments; ++i) {
        // Integers and doubles alternate, as in the two sigils.
        if (i % 2 == 0) {
            // Only even i arrive here. The ranges are -206..206 and -224..224: i = 0 gives (-206,
            // -224), and i = 414 gives (1 - 206, 414 - 224) = (-205, 190).
            path.lineBy(static_cast<double>(i % 413 - 206), static_cast<double>(i % 449 - 224));
        } else {
            // dx drifts by 0.001 per step of i, so successive odd segments have different
            // fractional values: -258.4314 at i = 1, -258.4294 at i = 3.
            path.lineBy(-258.4324 + static_cast<double>(i) * 1e-3, 52.51750000000001);
        }
    }
    document.append(std::make_shared<canvas::Element>(
        std::move(path), std::vector{canvas::makeAttribute("Path", "stroke_width", 7.0),
                                     canvas::makeAttribute("Path", "fill", std::string{"none"})}));
    return document;
}

canvas::Document smallElements(std::int64_t count) {
    canvas::Document document = canvas::Document::centered(600, 600);
    // One gradient object serves all the elements; each attribute below copies the pointer, not
    // the stops.
    auto rusty = std::make_shared<canvas::RadialGradient>(0, 0, 260);
    rusty->addStop(0.5, "#d17b0a", 1);
    rusty->addStop(1, "#453905", 1);
    for (std::int64_t i = 0; i < count; ++i) {
        std::vector attributes{canvas::makeAttribute("Circle", "stroke", rusty),
                               canvas::makeAttribute("Circle", "stroke_width", 7.0),
                               canvas::makeAttribute("Circle", "fill", std::string{"none"})};
        // Half-integers from -250.5 to 248.5, repeating after 500 elements. For the arcs, end
        // minus start is -110, which is a counter-clockwise sweep of 250 degrees, so each is a
        // large arc.
        const double at = static_cast<double>(i % 500) - 250.5;
        canvas::Element::Shape shape =
            i % 2 == 0 ? canvas::Element::Shape{canvas::Circle(at, -at, 3)}
                       : canvas::Element::Shape{canvas::ArcLine(0, 0, 180, at, at - 110)};
        document.append(std::make_shared<canvas::Element>(std::move(shape), std::move(attributes)));
    }
    return document;
}

template <canvas::Document (*make)(std::int64_t)>
void write(benchmark::State& state) {
    // Built before the timed loop, so the cost of making the drawing stays out of the writing
    // figures.
    const canvas::Document document = make(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The result lives for one iteration, so releasing it is timed along with writing it.
        const canvas::SvgText svg = canvas::writeSvg(document);
        bytes = svg.size;
        benchmark::DoNotOptimize(svg.bytes.get());
    }
    // The size kept from the last iteration stands for them all, since each one writes the same
    // unchanged document.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["svg_bytes"] = static_cast<double>(bytes);
}

template <canvas::Document (*make)(std::int64_t)>
void build(benchmark::State& state) {
    for (auto _ : state) {
        // The document is destroyed at the end of each iteration, so the time covers freeing the
        // elements as well as making them.
        canvas::Document document = make(state.range(0));
        benchmark::DoNotOptimize(&document);
    }
    state.SetItemsProcessed(state.range(0) * state.iterations());
}

BENCHMARK(write<longPath>)
    ->Name("WriteLongPath")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(write<smallElements>)
    ->Name("WriteSmallElements")
    ->Arg(1'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(build<longPath>)
    ->Name("BuildLongPath")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(build<smallElements>)
    ->Name("BuildSmallElements")
    ->Arg(1'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
