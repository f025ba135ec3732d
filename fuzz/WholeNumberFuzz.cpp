// wholeNumber on any text: where it reads a number, leadingNumber reads the
// same one, and blanks around the text change nothing; where it fails, the
// text is no number from end to end.
#include "FuzzCheck.h"
#include "conversions/conversions.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto number = conversions::wholeNumber(text);
    fuzz::check(conversions::wholeNumber(" \t" + text + "\n ") == number,
                "blanks around the text change nothing", text);
    if (!number) {
        // Something follows the longest leading number, or there is none.
        fuzz::check(!conversions::wholeNumber(text + "x"), "a failing text stays failing", text);
        return 0;
    }
    fuzz::check(!std::isnan(*number), "wholeNumber is never NaN", text);
    fuzz::check(conversions::leadingNumber(text) == *number, "leadingNumber reads the same number", text);
    fuzz::check(!conversions::wholeNumber(text + "x"), "a trailing letter makes it fail", text);
    return 0;
}
