// Any mix of positional and keyword arguments against the binder: a binding
// must honour every rule, and a refusal must be the message of a rule that
// really was broken.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyglue/signature.hpp"

namespace {

using pyglue::Signature;
using pyglue::Source;

constexpr std::array<std::string_view, 5> chartParameters{"lat", "lon", "epoch", "canvas",
                                                          "colors"};
constexpr std::array<std::string_view, 3> sigilParameters{"plusCode", "canvas", "color"};
constexpr std::array<std::string_view, 6> drawParameters{
    "lat", "lon", "epoch", "squareRunify", "radialRunify", "fileName"};
constexpr std::array<Signature, 3> signatures{
    Signature{"astroChart", chartParameters, 4},
    Signature{"radialSigil", sigilParameters, 2},
    Signature{"drawSigil", drawParameters, 6},
};

void require(bool condition) {
    if (!condition) std::abort();
}

bool isParameter(const Signature& s, std::string_view name) {
    return std::find(s.parameters.begin(), s.parameters.end(), name) != s.parameters.end();
}

std::string countMessage(const Signature& s, std::string_view bound, std::size_t count,
                         std::size_t given) {
    return std::string{s.function} + "() takes " + std::string{bound} + " " +
           std::to_string(count) + " positional argument" + (count == 1 ? "" : "s") + " (" +
           std::to_string(given) + " given)";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Signature& s = signatures[data[0] % signatures.size()];
    const std::size_t n = s.parameters.size();
    const std::size_t positional = data[1] % (n + 3);

    // Keywords: a parameter name, a non-text key, or a few raw bytes; the
    // keys of one call are distinct, as in a dict.
    std::vector<std::string> texts;
    std::vector<bool> isText;
    for (std::size_t i = 2; i < size && texts.size() < 12;) {
        const std::uint8_t pick = data[i++];
        std::string text;
        bool textual = true;
        if (pick < 160) {
            text = std::string{s.parameters[pick % n]};
        } else if (pick < 176) {
            textual = false;
            text = "#";
            text += std::to_string(pick);
        } else {
            const std::size_t length = std::min<std::size_t>(pick % 8, size - i);
            text.assign(reinterpret_cast<const char*>(data + i), length);
            i += length;
        }
        bool seen = false;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            seen = seen || (texts[k] == text && isText[k] == textual);
        }
        if (!seen) {
            texts.push_back(text);
            isText.push_back(textual);
        }
    }
    std::vector<std::optional<std::string_view>> keywords;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        keywords.push_back(isText[k] ? std::optional<std::string_view>{texts[k]} : std::nullopt);
    }

    std::array<Source, 6> sources{};
    const auto message = s.bind(positional, keywords, std::span{sources.data(), n});
    const bool exact = s.required == n;

    if (!message) {
        require(positional <= n);
        std::vector<int> uses(keywords.size(), 0);
        for (std::size_t i = 0; i < n; ++i) {
            switch (sources[i].kind) {
            case Source::Kind::positional:
                require(i < positional && sources[i].index == i);
                break;
            case Source::Kind::keyword:
                require(i >= positional && *keywords.at(sources[i].index) == s.parameters[i]);
                ++uses[sources[i].index];
                break;
            case Source::Kind::absent: require(i >= s.required && i >= positional); break;
            }
        }
        for (int use : uses) require(use == 1);
        return 0;
    }

    // A refusal names a rule that the call breaks.
    if (positional > n) {
        require(*message == countMessage(s, exact ? "exactly" : "at most", n, positional));
        return 0;
    }
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        if (!keywords[k]) {
            require(*message == std::string{s.function} + "() keywords must be strings");
            return 0;
        }
        const std::string_view name = *keywords[k];
        if (!isParameter(s, name)) {
            require(*message == std::string{s.function} +
                                    "() got an unexpected keyword argument '" +
                                    std::string{name} + "'");
            return 0;
        }
        const auto at = static_cast<std::size_t>(
            std::find(s.parameters.begin(), s.parameters.end(), name) - s.parameters.begin());
        if (at < positional) {
            require(*message == std::string{s.function} +
                                    "() got multiple values for keyword argument '" +
                                    std::string{name} + "'");
            return 0;
        }
    }
    std::size_t bound = 0;
    while (bound < s.required &&
           (bound < positional ||
            std::any_of(keywords.begin(), keywords.end(),
                        [&](const auto& k) { return k && *k == s.parameters[bound]; }))) {
        ++bound;
    }
    require(bound < s.required);
    require(*message == countMessage(s, exact ? "exactly" : "at least", s.required, bound));
    return 0;
}
