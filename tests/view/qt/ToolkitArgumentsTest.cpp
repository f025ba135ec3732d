// The command line the console's programs hand the toolkit: their own name
// alone, whatever they were started with. Its own program, as a
// QApplication is made once per process.
#include "view/qt/ToolkitArguments.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ToolkitArguments, TheToolkitSeesTheProgramsNameAloneSoNoOptionOfItsOwnTakesEffect) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray sheet = dir.filePath("sheet.qss").toLocal8Bit();
    QFile file(QString::fromLocal8Bit(sheet));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("QWidget { color: red; }");
    file.close();

    // Each of these would be honoured: a style sheet read from a file, a
    // platform plugin that does not exist (which ends the program).
    std::string program = "velmora";
    std::string styleSheet = "-stylesheet";
    std::string platform = "-platform";
    std::string nonexistent = "nonexistent";
    std::string path = sheet.toStdString();
    char* argv[] = {program.data(),  styleSheet.data(),  path.data(),
                    platform.data(), nonexistent.data(), nullptr};
    window::qt::ToolkitArguments toolkit(5, argv);

    // The environment's toolkit variables still apply.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(toolkit.argc, toolkit.argv.data());
    EXPECT_EQ(QApplication::arguments(), QStringList{"velmora"});
    EXPECT_TRUE(app.styleSheet().isEmpty()) << app.styleSheet().toStdString();
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
}

}  // namespace
