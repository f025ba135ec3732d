// What the window offers beyond its layout: result fields that can be read,
// a tree that assistive technology can speak, lines at their exact places,
// and a pointer that says when the window is busy.
#include "ConsoleWindowFixture.h"
#include "hid/HIDmodule.h"
#include "support/WindowFacts.h"
#include "view/qt/QtValues.h"

#include <QAccessible>
#include <QCursor>
#include <QImage>

#include <algorithm>
#include <map>
#include <set>

namespace {

// The console's window fixture, under a name of this file's own.
class AccessibleWindowTest : public ConsoleWindowTest {};

double contrastRatio(QRgb a, QRgb b) {
    return window::contrastRatio(window::qt::colourOf(QColor(a)), window::qt::colourOf(QColor(b)));
}

// A field's text against its background, as the field is drawn: inside the
// frame, the commonest colour is the background and the pixel that stands
// out most from it is the text's.
struct Drawn {
    QRgb background = 0;
    QRgb text = 0;
    double contrast = 0;
};
Drawn drawnText(QWidget* field) {
    const QImage image = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inside = image.rect().adjusted(3, 3, -3, -3);
    std::map<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
    Drawn drawn;
    drawn.background = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                           return a.second < b.second;
                       })->first;
    for (const auto& [colour, count] : counts)
        if (const double c = contrastRatio(colour, drawn.background); c > drawn.contrast) {
            drawn.contrast = c;
            drawn.text = colour;
        }
    return drawn;
}

std::string hex(QRgb c) { return QColor(c).name().toStdString(); }

TEST_F(AccessibleWindowTest, ResultFieldsStayDisabledYetTheirTextReadsAtLeastFourAndAHalfToOne) {
    // The toolkit's own colours, and a dark scheme the desktop switches to
    // while the window is open.
    QPalette dark;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Window, QColor(48, 48, 48));
        dark.setColor(group, QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(group, QPalette::Base, QColor(32, 32, 32));
        dark.setColor(group, QPalette::Text, QColor(240, 240, 240));
        dark.setColor(group, QPalette::Button, QColor(64, 64, 64));
        dark.setColor(group, QPalette::ButtonText, QColor(230, 230, 230));
    }
    dark.setColor(QPalette::Disabled, QPalette::Base, QColor(48, 48, 48));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(80, 80, 80));
    const QPalette standard = QApplication::palette();
    for (const bool darkScheme : {false, true}) {
        if (darkScheme) {
            QApplication::setPalette(dark);
            QApplication::processEvents();  // the widgets take it on
        }
        // Results of three digits, as the commands write them.
        for (const std::string_view name : support::resultFields()) form->model().find(name)->setText("255");
        retype("txtWritePort", "255");
        const Drawn enabled = drawnText(widget("txtWritePort"));
        for (const std::string_view name : support::resultFields()) {
            QWidget* field = widget(name);
            EXPECT_FALSE(field->isEnabled()) << name;
            const Drawn drawn = drawnText(field);
            EXPECT_GE(drawn.contrast, 4.5) << name << (darkScheme ? ", dark" : "") << ": " << hex(drawn.text)
                                           << " on " << hex(drawn.background);
            // Still drawn as disabled: fainter than an enabled field's text.
            EXPECT_LT(drawn.contrast, enabled.contrast) << name;
        }
    }
    QApplication::setPalette(standard);
}

TEST_F(AccessibleWindowTest, AssistiveTechnologyHearsEachFieldsNameItsLabelAndWhatTellsTheButtonsApart) {
    struct Case {
        const char* control;
        QAccessible::Role role;
        const char* name;
        const char* description;
        const char* labelledBy;  // nullptr: no label captions it
        bool enabled;
    };
    const std::vector<Case> cases{
        {"txtByte(0)", QAccessible::EditableText, "Send byte 0, command code", "", "Send Data:", true},
        {"txtByte(5)", QAccessible::EditableText, "Send byte 5", "", nullptr, true},
        {"txtReadRAMByte", QAccessible::EditableText, "RAM address to read", "", nullptr, true},
        {"txtReadRAMByteValue", QAccessible::EditableText, "RAM byte read", "", nullptr, false},
        {"txtWriteRAMByte", QAccessible::EditableText, "RAM address to write to", "", "to", true},
        {"txtReadADCnTimesUSValue", QAccessible::EditableText, "Microseconds between ADC readings", "",
         "times with", true},
        {"txtReadADCnTimesMSPin", QAccessible::EditableText, "ADC pin for the readings milliseconds apart",
         "", "ms between readings on Pin A", true},
        {"txtReadPin", QAccessible::EditableText, "Port B pin to read", "", "on Port B", true},
        {"txtInput", QAccessible::EditableText, "RAM data read", "", nullptr, true},
        {"lblConnect", QAccessible::StaticText, "Connected", "", "USB Device:", true},
        {"cmdOnce", QAccessible::Button, "Read/Write", "", nullptr, true},
        {"cmdReadADCnTimes", QAccessible::Button, "Read ADC", "Read ADC n times on pin A", nullptr, true},
        {"cmdReadADCnTimesUS", QAccessible::Button, "Read ADC",
         "Read ADC n times on pin A, microseconds apart", nullptr, true},
        {"cmdReadADCnTimesMS", QAccessible::Button, "Read ADC",
         "Read ADC n times on pin A, milliseconds apart", nullptr, true},
    };
    form->model()["lblConnect"].setCaption("Connected");
    for (const Case& c : cases) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget(c.control));
        ASSERT_NE(control, nullptr) << c.control;
        EXPECT_EQ(control->role(), c.role) << c.control;
        EXPECT_EQ(control->text(QAccessible::Name).toStdString(), c.name) << c.control;
        EXPECT_EQ(control->text(QAccessible::Description).toStdString(), c.description) << c.control;
        EXPECT_EQ(control->state().disabled, !c.enabled) << c.control;
        const auto labels = control->relations(QAccessible::Label);
        if (c.labelledBy == nullptr) {
            EXPECT_TRUE(labels.empty()) << c.control;
        } else {
            ASSERT_EQ(labels.size(), 1) << c.control;
            EXPECT_EQ(labels.front().first->text(QAccessible::Name).toStdString(), c.labelledBy) << c.control;
        }
    }
    // A result field says what it holds.
    form->model()["txtReadPort"].setText("165");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(widget("txtReadPort"))->text(QAccessible::Value), "165");
}

TEST_F(AccessibleWindowTest, TheWindowsTreeHoldsEveryControlButTheLinesAndNoFieldGoesUnnamed) {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(window, nullptr);
    std::set<std::string> listed;
    for (int k = 0; k < window->childCount(); ++k) {
        QAccessibleInterface* child = window->child(k);
        ASSERT_NE(child, nullptr);
        ASSERT_NE(child->object(), nullptr);
        const std::string name = child->object()->objectName().toStdString();
        listed.insert(name);
        if (child->role() == QAccessible::EditableText || child->role() == QAccessible::Button) {
            EXPECT_FALSE(child->text(QAccessible::Name).isEmpty()) << name;
        }
    }
    std::set<std::string> shown;
    for (const auto& row : window::controlTable)
        if (row.kind != window::ControlKind::line && row.kind != window::ControlKind::timer)
            shown.emplace(row.name);
    EXPECT_EQ(listed, shown);
}

TEST_F(AccessibleWindowTest, EachLineRunsExactlyBetweenItsEndPointsWhicheverWayTheTableGivesThem) {
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb ink = view->palette().color(QPalette::WindowText).rgb();
    const QRgb paper = view->palette().color(QPalette::Window).rgb();
    for (const auto& row : window::controlTable) {
        if (!row.ends) continue;
        ASSERT_EQ(row.ends->y1, row.ends->y2) << row.name << " is level";
        const int y = window::qt::pixels(row.ends->y1);
        const int from = window::qt::pixels(std::min(row.ends->x1, row.ends->x2));
        const int to = window::qt::pixels(std::max(row.ends->x1, row.ends->x2));
        for (int x = from; x <= to; ++x) EXPECT_EQ(image.pixel(x, y), ink) << row.name << " at " << x;
        EXPECT_EQ(image.pixel(from - 1, y), paper) << row.name << " before " << from;
        EXPECT_EQ(image.pixel(to + 1, y), paper) << row.name << " after " << to;
        // One pixel thick.
        EXPECT_EQ(image.pixel((from + to) / 2, y - 1), paper) << row.name;
        EXPECT_EQ(image.pixel((from + to) / 2, y + 1), paper) << row.name;
    }
    // Given right to left: 6840, 2880 to 4080, 2880.
    EXPECT_EQ(image.pixel(272, 192), ink);
    EXPECT_EQ(image.pixel(456, 192), ink);
}

// A click that holds the window longer than a moment says so with the
// pointer: from the moment its answer is slow to come (a silent board), or
// the demo pauses, until it returns; the dump all along, with an hourglass.
// One answered at once leaves the pointer alone.
TEST_F(AccessibleWindowTest, ThePointerSaysTheWindowIsBusyWhileAClickHoldsIt) {
    using namespace std::chrono_literals;
    struct Case {
        const char* button;
        bool silentBoard;         // the transfer waits out its time-out
        std::set<int> atWrites;   // the pointer as each report goes out
        std::set<int> inTheWait;  // and a second after it, while the board has not answered
    };
    constexpr int none = -1;
    const std::vector<Case> cases{
        {"cmdOnce", false, {none}, {}},
        {"cmdReadPort", true, {none}, {Qt::WaitCursor}},
        // After the first of its pauses.
        {"cmdDemoWritePortB", false, {none, Qt::WaitCursor}, {Qt::WaitCursor}},
        {"cmdReadRAMData", false, {Qt::BusyCursor}, {Qt::BusyCursor}},
    };
    const auto shape = [] {
        const QCursor* cursor = QApplication::overrideCursor();
        return cursor != nullptr ? static_cast<int>(cursor->shape()) : none;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        start();
        if (c.silentBoard) {
            panel->pullOut();
            simbus::InterfaceSettings silent;
            silent.path = "\\\\?\\hid#vid_0461&pid_0020#silent";
            silent.vendorID = HIDmodule::boardVendorID;
            silent.productID = HIDmodule::boardProductID;
            simbus::plug(silent);
        }
        std::set<int> atWrites;
        std::set<int> inTheWait;
        int writes = 0;
        simbus::onWrite([&](simbus::InterfaceId) {
            atWrites.insert(shape());
            // The demo's second step comes after its first pause.
            if (++writes == 2 || c.silentBoard)
                simbus::schedule(simbus::now() + (c.silentBoard ? 1000ms : 0ms),
                                 [&] { inTheWait.insert(shape()); });
        });
        click(c.button);
        simbus::onWrite({});
        EXPECT_EQ(atWrites, c.atWrites);
        if (c.silentBoard || writes >= 2) {
            EXPECT_EQ(inTheWait, c.inTheWait);
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the pointer is back";
        if (c.silentBoard) {
            EXPECT_TRUE(textOf("lblReadData").endsWith(" NO ANSWER")) << textOf("lblReadData").toStdString();
        }
    }
}

}  // namespace
