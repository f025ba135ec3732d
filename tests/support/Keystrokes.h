// Keys typed one at a time over a field's whole text, and the field's text
// after each: the limits apply at every keystroke. Each view's tests type
// them through their own widgets.
#pragma once

#include <string_view>
#include <vector>

namespace support {

struct KeystrokeCase {
    std::string_view field;
    std::string_view keys;
    std::vector<std::string_view> after;  // the field's text after each key
};

inline const std::vector<KeystrokeCase> keystrokeCases{
    {"txtReadPin", "12", {"1", "7"}},
    {"txtWritePin", "9x", {"7", "7x"}},
    {"txtWritePinValue", "2", {"1"}},
    {"txtReadADCBytePin", "3.5", {"3", "3.", "3.5"}},
    {"txtReadADCnTimesMSPin", "4.5", {"4", "4.", "4"}},
    {"txtReadRAMByte", "600", {"6", "60", "511"}},
    {"txtWritePort", "256", {"2", "25", "255"}},
    {"txtSetRAMByte", "-3", {"-", "0"}},
    {"txtReadADCnTimes", "abc", {"a", "ab", "abc"}},
    // Fields without a limit keep whatever is typed.
    {"txtByte(3)", "300", {"3", "30", "300"}},
    {"txtReadADCnTimesUSValue", "99999", {"9", "99", "999", "9999", "99999"}},
};

}  // namespace support
