#include "window/WideText.h"

#include <gtest/gtest.h>

namespace {

// Windows' UTF-16 and the console's UTF-8, each way: the texts of the window
// and of a file's name, with characters beyond ASCII and beyond the first
// plane (a surrogate pair in UTF-16).
TEST(WideText, TextsGoBothWaysBetweenUtf8AndUtf16) {
    struct Case {
        std::string utf8;
        std::wstring utf16;
    };
    const Case cases[] = {
        {"", L""},
        {"Read/Write", L"Read/Write"},
        {"Save as CSV\xE2\x80\xA6", L"Save as CSV\u2026"},
        {"C:\\Users\\J\xC3\xBCrgen\\dump.csv", L"C:\\Users\\J\u00FCrgen\\dump.csv"},
        {"\xF0\x9D\x84\x9E clef", L"\xD834\xDD1E clef"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(window::wide(c.utf8), c.utf16);
        EXPECT_EQ(window::narrow(c.utf16), c.utf8);
    }
}

}  // namespace
