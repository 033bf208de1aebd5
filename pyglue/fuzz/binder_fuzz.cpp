// Any mix of positional and keyword arguments against the binder, in both
// message families and with attributes: a binding must honour every rule,
// and a refusal must be the message of a rule that really was broken.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyglue/binder.hpp"

namespace {

using pyglue::Messages;
using pyglue::Signature;
using pyglue::Source;

// The name lists are constexpr objects at namespace scope, so the table below can refer to them
// for the whole run. Some names occur in several lists ("canvas" in two, "lat" in two), so a
// keyword drawn from another signature's list may still be a valid one here.
constexpr std::array<std::string_view, 5> chartParameters{"lat", "lon", "epoch", "canvas",
                                                          "colors"};
constexpr std::array<std::string_view, 3> sigilParameters{"plusCode", "canvas", "color"};
constexpr std::array<std::string_view, 6> drawParameters{
    "lat", "lon", "epoch", "squareRunify", "radialRunify", "fileName"};
constexpr std::array<std::string_view, 5> arcParameters{"cx", "cy", "r", "startDeg", "endDeg"};
constexpr std::array<std::string_view, 6> markerParameters{"minx", "miny",  "maxx",
                                                           "maxy", "scale", "orient"};
constexpr std::array<std::string_view, 2> moveParameters{"x", "y"};
// The number is how many leading parameters are required: "Marker" needs four of six, "ArcLine"
// all five. "Path" has no parameters at all, so the code below must cope with n == 0.
constexpr std::array<Signature, 7> signatures{
    Signature{"astroChart", chartParameters, 4},
    Signature{"radialSigil", sigilParameters, 2},
    Signature{"drawSigil", drawParameters, 6},
    Signature{"ArcLine", arcParameters, 5, Messages::current, true},
    Signature{"Marker", markerParameters, 4, Messages::current, true},
    Signature{"Path.M", moveParameters, 2, Messages::current, false},
    Signature{"Path", {}, 0, Messages::current, true},
};

void require(bool condition) {
    // abort() rather than assert(), so that the check also holds in a build with NDEBUG and the
    // fuzzer sees a crash.
    if (!condition) std::abort();
}

bool isParameter(const Signature& s, std::string_view name) {
    return std::find(s.parameters.begin(), s.parameters.end(), name) != s.parameters.end();
}

std::string function(const Signature& s) { return std::string{s.name}; }

// `bound` is the wording of the limit ("exactly", "at least", "at most"), `count` the limit and
// `given` the number reported in brackets.
std::string countMessage(const Signature& s, std::string_view bound, std::size_t count,
                         std::size_t given) {
    return function(s) + "() takes " + std::string{bound} + " " + std::to_string(count) +
           " positional argument" + (count == 1 ? "" : "s") + " (" + std::to_string(given) +
           " given)";
}

std::string tooMany(const Signature& s, std::size_t given) {
    const std::size_t n = s.parameters.size();
    if (s.messages == Messages::fixed) {
        return countMessage(s, s.required == n ? "exactly" : "at most", n, given);
    }
    // With the current messages, "Marker" given seven says "takes from 4 to 6 positional arguments
    // but 7 were given"; "Path" given one says "takes 0 positional arguments but 1 was given".
    const std::string takes =
        s.required == n ? std::to_string(n)
                        : "from " + std::to_string(s.required) + " to " + std::to_string(n);
    return function(s) + "() takes " + takes + " positional argument" + (n == 1 ? "" : "s") +
           " but " + std::to_string(given) + (given == 1 ? " was given" : " were given");
}

// The message for the required parameters not bound, `bound` the first of them.
std::string missing(const Signature& s, std::size_t bound, const std::vector<bool>& given) {
    const std::size_t n = s.parameters.size();
    if (s.messages == Messages::fixed) {
        // The number given is that of the parameters bound before the first gap, not of all that
        // were passed: six required, two positional and the last by keyword still reads "(2
        // given)".
        return countMessage(s, s.required == n ? "exactly" : "at least", s.required, bound);
    }
    std::vector<std::string> names;
    for (std::size_t i = bound; i < s.required; ++i) {
        if (!given[i]) names.push_back(std::string{s.parameters[i]});
    }
    // Needs at least one name, so the caller must have found `bound` below s.required and not
    // given. Missing cy, r and startDeg gives "'cy', 'r', and 'startDeg'"; two names are joined by
    // "and" without a comma.
    std::string list = "'" + names[0] + "'";
    if (names.size() == 2) list += " and '" + names[1] + "'";
    for (std::size_t i = 1; names.size() > 2 && i < names.size(); ++i) {
        list += i + 1 == names.size() ? ", and '" : ", '";
        list += names[i] + "'";
    }
    return function(s) + "() missing " + std::to_string(names.size()) +
           " required positional argument" + (names.size() == 1 ? "" : "s") + ": " + list;
}

}  // namespace

// The first byte picks the signature and the list of foreign names, the second the number of
// positional arguments, and the rest becomes keywords. Any broken expectation aborts; a normal
// return means that the binder's answer agreed with the rules restated here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Signature& s = signatures[data[0] % signatures.size()];
    const std::size_t n = s.parameters.size();
    // Ranges from 0 to n + 2, so up to two arguments too many: with five parameters, a byte of 6
    // passes six.
    const std::size_t positional = data[1] % (n + 3);
    // Names from a parameter list, this signature's or another's.
    const Signature& named = signatures[(data[0] / signatures.size()) % signatures.size()];
    const std::size_t namedCount = std::max<std::size_t>(named.parameters.size(), 1);

    // Keywords: a parameter name, a non-text key, or a few raw bytes; the
    // keys of one call are distinct, as in a dict.
    std::vector<std::string> texts;
    std::vector<bool> isText;
    // Stops at twelve distinct keywords; a repeated one uses up its input bytes but adds nothing.
    for (std::size_t i = 2; i < size && texts.size() < 12;) {
        const std::uint8_t pick = data[i++];
        std::string text;
        bool textual = true;
        // Without the test of n, "Path" would take a remainder by zero; its low picks fall through
        // to the next branch.
        if (pick < 80 && n > 0) {
            text = std::string{s.parameters[pick % n]};
        } else if (pick < 160) {
            text = named.parameters.empty() ? "stroke"
                                            : std::string{named.parameters[pick % namedCount]};
        } else if (pick < 176) {
            textual = false;
            text = "#";
            text += std::to_string(pick);
        } else {
            // At most seven bytes, cut to what is left of the input; a pick of 176 gives an empty
            // name, which is still a text key.
            const std::size_t length = std::min<std::size_t>(pick % 8, size - i);
            text.assign(reinterpret_cast<const char*>(data + i), length);
            i += length;
        }
        bool seen = false;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            // The text alone does not identify a key: raw bytes can spell "#160" too, and that
            // text key differs from the non-text one.
            seen = seen || (texts[k] == text && isText[k] == textual);
        }
        if (!seen) {
            texts.push_back(text);
            isText.push_back(textual);
        }
    }
    // Built only once `texts` is complete, since the views point into its strings and a later
    // push_back could move them.
    std::vector<std::optional<std::string_view>> keywords;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        keywords.push_back(isText[k] ? std::optional<std::string_view>{texts[k]} : std::nullopt);
    }

    // Six is the length of the longest parameter list above; a longer one needs a larger array
    // here. The binder sees only the first n.
    std::array<Source, 6> sources{};
    const auto message = pyglue::bind(s, positional, keywords, std::span{sources.data(), n});

    if (!message) {
        require(positional <= n);
        std::vector<int> uses(keywords.size(), 0);
        for (std::size_t i = 0; i < n; ++i) {
            switch (sources[i].kind) {
            // Positional arguments fill the parameters from the left, each at its own index.
            case Source::Kind::positional: require(i < positional && sources[i].index == i); break;
            case Source::Kind::keyword:
                require(i >= positional && *keywords.at(sources[i].index) == s.parameters[i]);
                ++uses[sources[i].index];
                break;
            // Only an optional parameter beyond the positional ones may be left unbound. Whether a
            // keyword for it was overlooked shows in the count of uses below.
            case Source::Kind::absent: require(i >= s.required && i >= positional); break;
            }
        }
        // Each keyword binds its parameter once, or is an attribute.
        for (std::size_t k = 0; k < keywords.size(); ++k) {
            const bool parameter = keywords[k] && isParameter(s, *keywords[k]);
            // A parameter's keyword reported by no source has a count of 0 and fails here, as does
            // one reported twice.
            require(uses[k] == (parameter ? 1 : 0) && (parameter || s.attributes));
        }
        return 0;
    }

    // A refusal names a rule that the call breaks.
    if (positional > n) {
        // The checks from here on fix an order of precedence: too many positional arguments come
        // before any keyword error, and those before missing parameters. A call that breaks
        // several rules must get the message of the first.
        require(*message == tooMany(s, positional));
        return 0;
    }
    // Keywords are judged in the order of the call, so the first offending one decides the
    // message.
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        if (!keywords[k]) {
            require(*message == function(s) + "() keywords must be strings");
            return 0;
        }
        const std::string_view name = *keywords[k];
        if (!isParameter(s, name)) {
            // An attribute is no error; any other unknown keyword is.
            if (s.attributes) continue;
            require(*message == function(s) + "() got an unexpected keyword argument '" +
                                    std::string{name} + "'");
            return 0;
        }
        const auto at = static_cast<std::size_t>(
            std::find(s.parameters.begin(), s.parameters.end(), name) - s.parameters.begin());
        // The parameter already has a positional value: "ArcLine" with two positional arguments
        // and the keyword "cy" finds index 1 below 2.
        if (at < positional) {
            require(*message == function(s) +
                                    (s.messages == Messages::fixed
                                         ? "() got multiple values for keyword argument '"
                                         : "() got multiple values for argument '") +
                                    std::string{name} + "'");
            return 0;
        }
    }
    std::vector<bool> given(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        given[i] = i < positional ||
                   std::any_of(keywords.begin(), keywords.end(),
                               [&](const auto& k) { return k && *k == s.parameters[i]; });
    }
    std::size_t bound = 0;
    while (bound < s.required && given[bound]) ++bound;
    // Every other rule has been found kept by now, so a refusal with all required parameters given
    // has no ground and aborts. It also guarantees missing() a first name.
    require(bound < s.required);
    require(*message == missing(s, bound, given));
    return 0;
}
