// The binding of a call's arguments to a function's parameters, with the
// interpreter's error messages: pure C++, so that the rules can be unit-tested
// and fuzzed without an interpreter. arguments.hpp adapts it to real calls.
//
// A call binds in three steps (positionals, each keyword, the required
// check), keyword by keyword, so that the caller needs no buffer of names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pyglue {

// The wording of a refusal. `fixed`: the messages runify's and swisseph's
// callers know, e.g. "f() takes exactly 3 positional arguments (4 given)";
// `current`: those of the interpreter's own functions today, e.g.
// "f() takes 3 positional arguments but 4 were given".
enum class Messages { fixed, current };

// A function whose parameters are all positional-or-keyword; the first
// `required` have no default. The names are literals: the binding passes
// them on as C strings.
struct Signature {
    std::string_view name;
    std::span<const std::string_view> parameters;
    std::size_t required;
    Messages messages = Messages::fixed;
    // Keywords that name no parameter are the call's attributes, not errors.
    bool attributes = false;
    // Each optional parameter's default as Python source text, in order,
    // for the function's text signature; none shown until all are given.
    std::span<const std::string_view> defaults = {};
};

// Where one parameter's value comes from. No default member values, so that
// a binder's array of them costs nothing until bindPositionals fills it;
// Source{} is absent.
struct Source {
    enum class Kind { absent, positional, keyword };
    Kind kind;
    std::size_t index;  // into the positionals or the keywords
};

// Each step returns nothing when the call may go on, else the TypeError's
// message. `sources` has one entry per parameter.

// The first step: `count` positional arguments.
std::optional<std::string> bindPositionals(const Signature& signature, std::size_t count,
                                           std::span<Source> sources);

// Keyword `k` of the call, `name` std::nullopt for a key that is not text (in
// UTF-8, a lone surrogate as its three bytes). Sets `parameter` to the index
// of the parameter it binds, or to the parameter count for an attribute.
std::optional<std::string> bindKeyword(const Signature& signature, std::size_t k,
                                       std::optional<std::string_view> name,
                                       std::span<Source> sources, std::size_t& parameter);

// The last step: every required parameter has its value.
std::optional<std::string> checkRequired(const Signature& signature,
                                         std::span<const Source> sources);

// All three steps, for tests and fuzzing.
std::optional<std::string> bind(const Signature& signature, std::size_t positional,
                                std::span<const std::optional<std::string_view>> keywords,
                                std::span<Source> sources);

namespace detail {

inline std::string plural(std::size_t count, std::string_view noun) {
    return std::to_string(count) + ' ' + std::string{noun} + (count == 1 ? "" : "s");
}

inline std::string fixedCount(const Signature& s, std::string_view bound, std::size_t count,
                              std::size_t given) {
    return std::string{s.name.substr(0, 200)} + "() takes " + std::string{bound} + ' ' +
           plural(count, "positional argument") + " (" + std::to_string(given) + " given)";
}

// 'a', 'a' and 'b', 'a', 'b', and 'c'
inline std::string quotedList(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += names.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == names.size()) text += "and ";
        text += '\'';
        text += names[i];
        text += '\'';
    }
    return text;
}

// The messages are made out of line, so that the steps' hot paths stay short.
[[gnu::cold, gnu::noinline]] inline std::string tooManyPositionals(const Signature& s,
                                                                   std::size_t count) {
    const std::size_t n = s.parameters.size();
    const bool exact = s.required == n;
    if (s.messages == Messages::fixed) {
        return fixedCount(s, exact ? "exactly" : "at most", n, count);
    }
    const std::string takes =
        exact ? std::to_string(n)
              : "from " + std::to_string(s.required) + " to " + std::to_string(n);
    return std::string{s.name} + "() takes " + takes + " positional argument" +
           (n == 1 ? "" : "s") + " but " + std::to_string(count) + (count == 1 ? " was" : " were") +
           " given";
}

[[gnu::cold, gnu::noinline]] inline std::string refusedKeyword(const Signature& s,
                                                               std::optional<std::string_view> name,
                                                               bool unexpected) {
    if (!name) return std::string{s.name.substr(0, 200)} + "() keywords must be strings";
    if (unexpected) {
        return std::string{s.name} + "() got an unexpected keyword argument '" +
               std::string{*name} + "'";
    }
    return std::string{s.name} +
           (s.messages == Messages::fixed ? "() got multiple values for keyword argument '"
                                          : "() got multiple values for argument '") +
           std::string{*name} + "'";
}

[[gnu::cold, gnu::noinline]] inline std::string missingRequired(const Signature& s,
                                                                std::span<const Source> sources,
                                                                std::size_t first) {
    if (s.messages == Messages::fixed) {
        return fixedCount(s, s.required == s.parameters.size() ? "exactly" : "at least", s.required,
                          first);
    }
    std::vector<std::string_view> missing;
    for (std::size_t i = first; i < s.required; ++i) {
        if (sources[i].kind == Source::Kind::absent) missing.push_back(s.parameters[i]);
    }
    return std::string{s.name} + "() missing " +
           plural(missing.size(), "required positional argument") + ": " + quotedList(missing);
}

}  // namespace detail

inline std::optional<std::string> bindPositionals(const Signature& s, std::size_t count,
                                                  std::span<Source> sources) {
    const std::size_t n = s.parameters.size();
    if (count > n) return detail::tooManyPositionals(s, count);
    for (std::size_t i = 0; i < n; ++i) {
        sources[i] = i < count ? Source{Source::Kind::positional, i} : Source{};
    }
    return std::nullopt;
}

inline std::optional<std::string> bindKeyword(const Signature& s, std::size_t k,
                                              std::optional<std::string_view> name,
                                              std::span<Source> sources, std::size_t& parameter) {
    if (!name) return detail::refusedKeyword(s, name, false);
    const auto found = std::find(s.parameters.begin(), s.parameters.end(), *name);
    parameter = static_cast<std::size_t>(found - s.parameters.begin());
    if (found == s.parameters.end()) {
        if (s.attributes) return std::nullopt;
        return detail::refusedKeyword(s, name, true);
    }
    if (sources[parameter].kind != Source::Kind::absent) {
        return detail::refusedKeyword(s, name, false);
    }
    sources[parameter] = Source{Source::Kind::keyword, k};
    return std::nullopt;
}

inline std::optional<std::string> checkRequired(const Signature& s,
                                                std::span<const Source> sources) {
    const auto absent = [&](std::size_t i) { return sources[i].kind == Source::Kind::absent; };
    std::size_t first = 0;
    while (first < s.required && !absent(first)) ++first;
    if (first == s.required) return std::nullopt;
    return detail::missingRequired(s, sources, first);
}

inline std::optional<std::string> bind(const Signature& s, std::size_t positional,
                                       std::span<const std::optional<std::string_view>> keywords,
                                       std::span<Source> sources) {
    if (auto message = bindPositionals(s, positional, sources)) return message;
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        std::size_t parameter = 0;
        if (auto message = bindKeyword(s, k, keywords[k], sources, parameter)) return message;
    }
    return checkRequired(s, sources);
}

}  // namespace pyglue
