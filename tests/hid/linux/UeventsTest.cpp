/*
 * Feeds raw uevent messages to hidraw::parseUevent and compares what comes back: an event with its
 * action, subsystem and name, or nothing for text that announces no device. One table drives it,
 * and each row goes through the same loop.
 */
#include "hid/linux/Uevents.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Uevents, AMessageGivesItsActionPathSubsystemAndName) {
    struct Case {
        std::string message;
        bool parsed;
        const char* action;
        const char* subsystem;
        const char* name;
    };
    const Case cases[] = {
        {"bind@/devices/virtual/misc/uhid/0003:0461:0020.0001\0ACTION=bind\0"
         "DEVPATH=/devices/virtual/misc/uhid/0003:0461:0020.0001\0SUBSYSTEM=hid\0DRIVER=hid-generic\0"s,
         true, "bind", "hid", "0003:0461:0020.0001"},
        {"remove@/devices/virtual/misc/uhid/0003:0461:0020.0001/hidraw/hidraw0\0ACTION=remove\0"
         "SUBSYSTEM=hidraw\0DEVNAME=hidraw0\0"s,
         true, "remove", "hidraw", "hidraw0"},
        // Without its fields: no subsystem.
        {"add@/devices/x"s, true, "add", "", "x"},
        // udev's own messages and anything else that is no announcement.
        {"libudev\0\xfe\xed\xca\xfe"s, false, "", "", ""},
        {"@/devices/x\0"s, false, "", "", ""},
        {"add@\0"s, false, "", "", ""},
        {""s, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, c.message.find('\0')));
        // Handed over by pointer and length, since zero bytes separate the fields. The rows' s
        // suffix keeps those zeros in the string, where a plain literal would end at the first
        // one.
        const auto event = hidraw::parseUevent({c.message.data(), c.message.size()});
        ASSERT_EQ(event.has_value(), c.parsed);
        if (!event) continue;
        EXPECT_EQ(event->action, c.action);
        EXPECT_EQ(event->subsystem, c.subsystem);
        EXPECT_EQ(event->name(), c.name);
    }
}

}  // namespace
