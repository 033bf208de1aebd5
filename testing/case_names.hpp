// Names for the cases of parametrised GoogleTest suites, so that ctest lists
// each case readably and alike on every build (printed as bytes, a parameter
// shows addresses).
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace test_names {

// A text as a test name: ASCII letters and digits stay, a minus sign (a '-'
// that starts a number) reads "minus", and each run of anything else becomes
// one '_'.
inline std::string caseName(std::string_view text) {
    const auto letterOrDigit = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    std::string name;
    bool gap = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i + 1);
        const bool minus =
            text[i] == '-' && (i == 0 || !letterOrDigit(text[i - 1])) &&
            (rest.starts_with("inf") || (!rest.empty() && rest[0] >= '0' && rest[0] <= '9'));
        if (!minus && !letterOrDigit(text[i])) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) name += '_';
        gap = false;
        if (minus)
            name += "minus";
        else
            name += text[i];
    }
    return name;
}

// The shortest text that reads back as the same double ("0.1", "1e+300").
inline std::string shortest(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return {text, result.ptr};
}

// Names each case by its `name` member.
inline constexpr auto byName = [](const auto& info) { return caseName(info.param.name); };

}  // namespace test_names
