// Binding of a call's arguments to a function's parameters, with the
// interpreter-style error messages. Pure C++ so the rules can be unit-tested
// and fuzzed without an interpreter; pyglue.hpp adapts it to real calls.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pyglue {

// Where one parameter's value comes from.
struct Source {
    enum class Kind { absent, positional, keyword };
    Kind kind = Kind::absent;
    std::size_t index = 0;  // into the positionals or the keywords
};

// A function whose parameters are all positional-or-keyword; the first
// `required` have no default.
struct Signature {
    std::string_view function;
    std::span<const std::string_view> parameters;
    std::size_t required;

    // `keywords` are the keyword names in call order, std::nullopt for a key
    // that is not text. On success fills `sources` (one per parameter) and
    // returns nothing; otherwise returns the TypeError message.
    [[nodiscard]] std::optional<std::string> bind(
        std::size_t positional, std::span<const std::optional<std::string_view>> keywords,
        std::span<Source> sources) const;

private:
    [[nodiscard]] std::string countMessage(std::string_view bound, std::size_t count,
                                           std::size_t given) const;
};

inline std::string Signature::countMessage(std::string_view bound, std::size_t count,
                                           std::size_t given) const {
    std::string message{function.substr(0, 200)};
    message += "() takes ";
    message += bound;
    message += ' ';
    message += std::to_string(count);
    message += count == 1 ? " positional argument (" : " positional arguments (";
    message += std::to_string(given);
    message += " given)";
    return message;
}

inline std::optional<std::string> Signature::bind(
    std::size_t positional, std::span<const std::optional<std::string_view>> keywords,
    std::span<Source> sources) const {
    const std::size_t count = parameters.size();
    const bool exact = required == count;
    if (positional > count) {
        return countMessage(exact ? "exactly" : "at most", count, positional);
    }
    for (std::size_t i = 0; i < count; ++i) {
        sources[i] = i < positional ? Source{Source::Kind::positional, i} : Source{};
    }
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        if (!keywords[k]) {
            return std::string{function.substr(0, 200)} + "() keywords must be strings";
        }
        const std::string_view name = *keywords[k];
        std::size_t i = 0;
        while (i < count && parameters[i] != name) ++i;
        if (i == count) {
            return std::string{function} + "() got an unexpected keyword argument '" +
                   std::string{name} + "'";
        }
        if (sources[i].kind != Source::Kind::absent) {
            return std::string{function} + "() got multiple values for keyword argument '" +
                   std::string{name} + "'";
        }
        sources[i] = Source{Source::Kind::keyword, k};
    }
    for (std::size_t i = 0; i < required; ++i) {
        if (sources[i].kind == Source::Kind::absent) {
            return countMessage(exact ? "exactly" : "at least", required, i);
        }
    }
    return std::nullopt;
}

}  // namespace pyglue
