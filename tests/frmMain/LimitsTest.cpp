#include "frmMain/commands.h"
#include "frmMain/frmMain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The typing limits need no board: the window alone, loaded.
class LimitsTest : public ::testing::Test {
protected:
    frmMain form;
    window::WindowModel& ui = form.model();
    void SetUp() override { ui.load(); }
};

struct LimitedField {
    window::ControlName name;
    int bound;
};

// Every field that its command's row holds while typing, with the end of its
// range as the row gives it.
std::vector<LimitedField> limitedFields(const frmMain& form) {
    std::vector<LimitedField> fields;
    for (const commands::Command& command : commands::table())
        for (const auto& argument : command.arguments)
            if (argument && argument->heldWhileTyping)
                fields.push_back({argument->field, argument->highest.value_or(form.maxRAMAddress)});
    return fields;
}

TEST_F(LimitsTest, EachLimitedFieldIsHeldWithinZeroAndItsBound) {
    const std::vector<LimitedField> fields = limitedFields(form);
    ASSERT_FALSE(fields.empty());
    for (const LimitedField& f : fields) {
        const std::string name(ui.at(f.name.index).name());
        const std::string bound = std::to_string(f.bound);
        struct Case {
            std::string typed;
            std::string shown;
        };
        const std::vector<Case> cases{
            {bound, bound},
            {std::to_string(f.bound + 1), bound},
            {std::to_string(f.bound) + ".5", bound},
            {std::to_string(f.bound + 1) + "x", bound},
            {"1e9", bound},
            {"-3", "0"},
            {"-0.5", "0"},
            {"0.5", "0.5"},
            {"1x", "1x"},
            {"abc", "abc"},
            {"-", "-"},
            {"", ""},
        };
        for (const Case& c : cases) {
            ui.type(f.name.index, c.typed);
            EXPECT_EQ(ui.at(f.name.index).text(), c.shown) << name << " typed \"" << c.typed << '"';
        }
    }
}

// The ranges are the board's: five ADC pins, eight pins of port B, a level
// of 0 or 1, a byte, and the RAM's last address for the addresses and the
// numbers of readings.
TEST_F(LimitsTest, EachFieldIsHeldWithinTheRangeOfWhatItHolds) {
    struct Case {
        window::ControlName field;
        std::string typed;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"txtReadADCBytePin", "5", "4"},
        {"txtReadADCnTimesPin", "5", "4"},
        {"txtReadADCnTimesUSPin", "5", "4"},
        {"txtReadADCnTimesMSPin", "5", "4"},
        {"txtReadPin", "9", "7"},
        {"txtWritePin", "9", "7"},
        {"txtWritePinValue", "2", "1"},
        {"txtWriteRAMByteValue", "256", "255"},
        {"txtSetRAMByte", "256", "255"},
        {"txtWritePort", "256", "255"},
        {"txtReadRAMByte", "600", "511"},
        {"txtWriteRAMByte", "600", "511"},
        {"txtReadADCnTimes", "600", "511"},
        {"txtReadADCnTimesUS", "600", "511"},
        {"txtReadADCnTimesMS", "600", "511"},
        {"txtReadPin", "7", "7"},
        {"txtReadADCnTimesMS", "511", "511"},
    };
    for (const Case& c : cases) {
        ui.type(c.field.index, c.typed);
        EXPECT_EQ(ui.at(c.field.index).text(), c.shown)
            << ui.at(c.field.index).name() << " typed " << c.typed;
    }
}

TEST_F(LimitsTest, PinFieldsKeepFractionsWithinTheirRange) {
    ui.type("txtReadADCBytePin", "3.5");
    EXPECT_EQ(ui["txtReadADCBytePin"].text(), "3.5");
    ui.type("txtReadADCnTimesPin", "4.5");
    EXPECT_EQ(ui["txtReadADCnTimesPin"].text(), "4");
    ui.type("txtReadPin", "7.5");
    EXPECT_EQ(ui["txtReadPin"].text(), "7");
    ui.type("txtWritePin", "3x");
    EXPECT_EQ(ui["txtWritePin"].text(), "3x");
    ui.type("txtWritePin", "9x");
    EXPECT_EQ(ui["txtWritePin"].text(), "7");
}

TEST_F(LimitsTest, TypingTwelveKeyByKeyIntoAPinFieldGivesOneThenSeven) {
    std::vector<std::string> seen;
    ui.setObserver([&](const window::Control& c) {
        if (c.name() == "txtReadPin") seen.push_back(c.text());
    });
    ui.type("txtReadPin", "1");
    EXPECT_EQ(ui["txtReadPin"].text(), "1");
    ui.type("txtReadPin", "12");
    EXPECT_EQ(ui["txtReadPin"].text(), "7");
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "12", "7"}));
}

TEST_F(LimitsTest, AddressAndCountFieldsFollowMaxRAMAddressWhenTheyCheck) {
    form.maxRAMAddress = 300;
    ui.type("txtReadRAMByte", "400");
    EXPECT_EQ(ui["txtReadRAMByte"].text(), "300");
    ui.type("txtReadADCnTimesMS", "600");
    EXPECT_EQ(ui["txtReadADCnTimesMS"].text(), "300");
}

TEST_F(LimitsTest, FieldsWithoutALimitKeepWhatIsTyped) {
    for (window::ControlName name :
         {window::ControlName("txtByte(0)"), window::ControlName("txtByte(7)"),
          window::ControlName("txtReadADCnTimesUSValue"), window::ControlName("txtReadADCnTimesMSValue"),
          window::ControlName("txtInput")}) {
        ui.type(name.index, "300");
        EXPECT_EQ(ui.at(name.index).text(), "300") << ui.at(name.index).name();
        ui.type(name.index, "-5");
        EXPECT_EQ(ui.at(name.index).text(), "-5") << ui.at(name.index).name();
    }
}

}  // namespace
