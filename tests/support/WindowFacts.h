// What the tests need to know of the window, read from its tables rather
// than written a second time: the order in which Tab moves the focus, the
// result fields. A new row of the control table or of the command table
// reaches every test that walks these.
#pragma once

#include "frmMain/commands.h"
#include "window/ControlTable.h"
#include "window/WindowModel.h"

#include <cstddef>
#include <map>
#include <string_view>
#include <vector>

namespace support {

// Every enabled button and text box by its place in the tab order: from the
// control that has the focus when the window opens back to just before it.
// Labels hold places but take the focus only where their row has a context
// menu and `window`'s control has entries in it (the read-data line's);
// disabled fields are skipped.
inline std::vector<std::string_view> focusOrder(const window::WindowModel* window = nullptr) {
    std::map<int, std::string_view> focusable;
    for (std::size_t i = 0; i < window::controlCount; ++i) {
        const window::ControlRow& row = window::controlTable[i];
        const bool offersMenu = row.kind == window::ControlKind::label && row.contextMenu &&
                                window != nullptr && !window->at(i).menu().empty();
        if (((row.kind == window::ControlKind::button || row.kind == window::ControlKind::textBox) &&
             row.enabled) ||
            offersMenu)
            focusable.emplace(*row.tab, row.name);
    }
    std::vector<std::string_view> order;
    for (const auto& [tab, name] : focusable) order.push_back(name);
    return order;
}

// The fields that show a reading command's answer, in the window's order.
inline std::vector<std::string_view> resultFields() {
    std::vector<std::string_view> fields;
    for (std::size_t i = 0; i < window::controlCount; ++i)
        for (const commands::Command& command : commands::table())
            if (command.result && command.result->field.index == i)
                fields.push_back(window::controlTable[i].name);
    return fields;
}

}  // namespace support
