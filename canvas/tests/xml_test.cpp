/*
 * Pins down what the XML helpers accept, refuse and produce: attribute names, texts that XML can
 * hold, escaping, and quoting for messages. Inputs outside ASCII are spelled as UTF-8 bytes, so
 * broken sequences can be tested beside whole ones. Most tests loop over short tables, while the
 * refused texts form a parameterized suite in which each case compares the full message.
 */
#include "canvas/core/xml.hpp"
#include "testing/case_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using canvas::xml::appendEscaped;
using canvas::xml::isAttributeName;
using canvas::xml::quoted;
using canvas::xml::textProblem;

TEST(CanvasXml, AttributeNamesAreNamespaceFreeXmlNames) {
    for (const char* name : {"fill", "stroke-width", "marker-end", "data-x.1", "_private", "A",
                             "\xc3\xa9t\xc3\xa9", "x\xcc\x81"}) {
        EXPECT_TRUE(isAttributeName(name)) << name;
    }
    // Besides misplaced characters, this covers the colon, which would make a namespace prefix,
    // names beginning with xml in either case, and bytes that are not whole UTF-8.
    for (const char* name : {"", "-x", "1x", ".x", "a b", "a:b", "xlink:href", "a=\"b\"", "a>",
                             "a/", "xmlns", "XMLfoo", "xml-x", "a\xff", "\xc3", "a\t"}) {
        EXPECT_FALSE(isAttributeName(name)) << name;
    }
}

// Every ASCII character, first and after a letter: letters and '_' begin a
// name, digits, '-' and '.' may follow, nothing else may stand anywhere.
TEST(CanvasXml, EveryAsciiCharacterHasItsXmlNameClass) {
    for (int code = 0; code < 0x80; ++code) {
        const char c = static_cast<char>(code);
        const bool starts = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool follows = starts || (c >= '0' && c <= '9') || c == '-' || c == '.';
        // Braces build a string of the two characters listed; parentheses would read the first as
        // a count. Code 0 thus gives a real NUL inside the name.
        EXPECT_EQ(isAttributeName(std::string{c, 'a'}), starts) << code;
        EXPECT_EQ(isAttributeName(std::string{'a', c}), follows) << code;
        // Asks the same after a letter of two bytes, where the check has to resume at the right
        // byte.
        EXPECT_EQ(isAttributeName(std::string{'\xc3', '\xa9', c}), follows) << code;
    }
}

// Names of XML 1.0's fifth edition that expat, and so Python's minidom, does
// not read, beside the nearest characters it does read.
TEST(CanvasXml, AttributeNamesAreWhatExpatReads) {
    for (const char* name : {"\xe4\xb8\x80",            // U+4E00, an ideograph
                             "\xea\xb0\x80",            // U+AC00, a Hangul syllable
                             "a\xe3\x80\x85",           // U+3005, an extender
                             "a\xcc\x80", "a\xc2\xb7",  // U+0300 combining grave, U+00B7
                             "\xc4\xb1"}) {             // U+0131
        EXPECT_TRUE(isAttributeName(name)) << name;
    }
    // U+AC00 passes by itself above, so in the pair it is U+F900 that must cause the refusal.
    for (const char* name : {"\xe2\x81\xb0",              // U+2070
                             "\xcd\xbf",                  // U+037F
                             "\xe2\xb0\x80",              // U+2C00
                             "\xe3\x80\x81",              // U+3001
                             "\xf0\x90\x80\x80",          // U+10000
                             "a\xf0\x90\x80\x80",         // U+10000 after the first character
                             "\xc4\xb2",                  // U+0132
                             "\xea\xb0\x80\xef\xa4\x80",  // U+F900 after U+AC00
                             "a\xe2\x80\xbf"}) {          // U+203F
        EXPECT_FALSE(isAttributeName(name)) << name;
    }
}

TEST(CanvasXml, TextsXmlCanHoldPass) {
    // Tab, line feed and carriage return are the control characters below the space that XML
    // allows. U+FFFD lies just before the refused U+FFFE, and the last text is U+10FFFF, the
    // highest code point.
    for (const std::string& text :
         {std::string{}, std::string{"#211d05"}, std::string{"a\tb\nc\rd"}, std::string{"\x7f"},
          std::string{"\xc3\xa9"}, std::string{"\xef\xbf\xbd"}, std::string{"\xf0\x9f\x98\x80"},
          std::string{"\xf4\x8f\xbf\xbf"}}) {
        EXPECT_EQ(textProblem(text), std::nullopt) << quoted(text);
    }
}

// The text is a std::string so that it can hold a NUL, and the problem is the complete message
// expected.
struct Refused {
    std::string text;
    std::string problem;
};

class CanvasXmlRefusal : public testing::TestWithParam<Refused> {};

TEST_P(CanvasXmlRefusal, NamesTheOffendingCharacter) {
    // An accepted text yields no problem; the stand-by word makes such a failure readable.
    EXPECT_EQ(textProblem(GetParam().text).value_or("accepted"), GetParam().problem);
}

// Offsets count bytes from 0. A character that decodes but is not allowed is named by its code
// point, while a broken sequence is named by its first byte: "ab" followed by a cut-off character
// blames 0xe2 at offset 2. The NUL case passes its length, since the literal would otherwise end
// there. Case names are made from the messages and gtest wants them unique, so keep the messages
// distinct.
INSTANTIATE_TEST_SUITE_P(
    CanvasXml, CanvasXmlRefusal,
    testing::Values(
        Refused{std::string{"a\0b", 3}, "U+0000 at offset 1 is not allowed in XML"},
        Refused{"\x01", "U+0001 at offset 0 is not allowed in XML"},
        Refused{"ok\x1b", "U+001B at offset 2 is not allowed in XML"},
        Refused{"\xef\xbf\xbe", "U+FFFE at offset 0 is not allowed in XML"},
        Refused{"\xef\xbf\xbf", "U+FFFF at offset 0 is not allowed in XML"},
        Refused{"\xed\xa0\x80", "byte 0xed at offset 0 is not UTF-8"},      // a lone surrogate
        Refused{"\xc0\x80", "byte 0xc0 at offset 0 is not UTF-8"},          // overlong
        Refused{"\xe0\x80\x80", "byte 0xe0 at offset 0 is not UTF-8"},      // overlong
        Refused{"\xf4\x90\x80\x80", "byte 0xf4 at offset 0 is not UTF-8"},  // beyond U+10FFFF
        Refused{"ab\xe2\x82", "byte 0xe2 at offset 2 is not UTF-8"},        // cut short
        Refused{"\x80", "byte 0x80 at offset 0 is not UTF-8"},
        Refused{"\xff", "byte 0xff at offset 0 is not UTF-8"}),
    [](const auto& info) { return test_names::caseName(info.param.problem); });

TEST(CanvasXml, EscapingKeepsEveryTextInsideItsAttribute) {
    std::string out;
    // Tab and line breaks become numeric references, because an XML reader would turn raw ones in
    // an attribute into spaces.
    appendEscaped(out, "a&b<c>d\"e'f\tg\nh\ri");
    EXPECT_EQ(out, "a&amp;b&lt;c&gt;d&quot;e&apos;f&#9;g&#10;h&#13;i");
    // The function adds to what the string already holds, so it is emptied first.
    out.clear();
    appendEscaped(out, "\xc3\xa9 plain");
    EXPECT_EQ(out, "\xc3\xa9 plain");
}

TEST(CanvasXml, ThePlainLengthEndsAtTheFirstCharacterToEscape) {
    // Lengths are in bytes: the two-byte letter before "<" gives 2. With nothing to escape, the
    // length is that of the whole text.
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"", 0}, {"plain", 5}, {"a&b", 1}, {"\tx", 0}, {"\xc3\xa9<", 2}, {"x\r", 1}, {"a'", 1}};
    for (const auto& [text, length] : cases) {
        EXPECT_EQ(canvas::xml::plainLength(text), length) << quoted(text);
    }
}

TEST(CanvasXml, QuotingShowsWhatCannotBePrinted) {
    EXPECT_EQ(quoted("it's"), "'it\\'s'");
    // The control character and the stray byte 0xff appear as hex escapes and the tab as \t, while
    // the whole UTF-8 letter after them stays as it is.
    EXPECT_EQ(quoted("a\x01\t\xff\xc3\xa9"), "'a\\x01\\t\\xff\xc3\xa9'");
}

}  // namespace
