#include "plot/SaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// A path as the save takes it: in UTF-8.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

class SaveFileTest : public ::testing::Test {
protected:
    fs::path folder;

    void SetUp() override {
        folder = fs::temp_directory_path() / ("velmora-save-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }

    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The names in the folder: after a save, the target alone.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(SaveFileTest, WritesTheTextAndLeavesNothingElse) {
    const fs::path file = folder / "dump.csv";
    EXPECT_EQ(plot::saveFile(utf8(file), "address,value\n0,1\n"), std::nullopt);
    EXPECT_EQ(contents(file), "address,value\n0,1\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"dump.csv"}));
}

TEST_F(SaveFileTest, ReplacesAnExistingFileWhole) {
    const fs::path file = folder / "dump.csv";
    std::ofstream(file, std::ios::binary) << std::string(10000, 'x');
    EXPECT_EQ(plot::saveFile(utf8(file), "short\n"), std::nullopt);
    EXPECT_EQ(contents(file), "short\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"dump.csv"}));
}

// A failure: the reason, and the folder as it was.
TEST_F(SaveFileTest, AFolderThatIsNotThereGivesTheReasonAndNoFile) {
    const fs::path file = folder / "gone" / "dump.csv";
    const auto reason = plot::saveFile(utf8(file), "text");
    ASSERT_TRUE(reason.has_value());
    EXPECT_FALSE(reason->empty());
    EXPECT_TRUE(names().empty());
}

// The new file is made and written, and only the rename fails: it must not
// stay behind.
TEST_F(SaveFileTest, ATargetThatCannotBeReplacedLeavesNoPartialFile) {
    const fs::path target = folder / "dump.csv";
    fs::create_directory(target);
    std::ofstream(target / "inside") << "kept";
    const auto reason = plot::saveFile(utf8(target), "text");
    ASSERT_TRUE(reason.has_value());
    EXPECT_FALSE(reason->empty());
    EXPECT_EQ(names(), (std::vector<std::string>{"dump.csv"}));
    EXPECT_EQ(contents(target / "inside"), "kept");
}

// The new file's name is the target's with more after it; a target whose
// name is as long as a name may be, or nearly, still saves.
TEST_F(SaveFileTest, ATargetWithANameAsLongAsANameMayBeIsSavedToo) {
    std::u8string umlauts;
    for (int i = 0; i < 127; ++i) umlauts += u8"\u00fc";
    for (const std::u8string& name : {std::u8string(244, u8'd'), std::u8string(251, u8'd') + u8".csv",
                                      std::u8string(255, u8'd'), umlauts + u8"d"}) {
        SCOPED_TRACE(name.size());
        const fs::path file = folder / fs::path(name);
        std::ofstream(file, std::ios::binary) << "old";
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(plot::saveFile(utf8(file), "new"), std::nullopt);
        EXPECT_EQ(contents(file), "new");
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path());
        EXPECT_EQ(left, std::vector<fs::path>{file}) << "the target alone";
        fs::remove(file);
    }
}

TEST(SaveFailure, NamesTheFileAndTheReason) {
    EXPECT_EQ(plot::saveFailure("/data/dump.csv", "Permission denied"),
              "Could not save \"/data/dump.csv\": Permission denied");
}

#ifndef _WIN32
// A folder the user may not write: root may write anywhere, so when the test
// runs as root the save runs in a child process as nobody.
TEST_F(SaveFileTest, AReadOnlyFolderGivesTheReasonAndNoFile) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const fs::path file = folder / "dump.csv";
    std::optional<std::string> reason;
    if (geteuid() != 0) {
        reason = plot::saveFile(utf8(file), "text");
    } else {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            const auto said = plot::saveFile(utf8(file), "text");
            const std::string out = said.value_or("");
            _exit(write(pipeFds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size()) && said ? 0
                                                                                                        : 1);
        }
        close(pipeFds[1]);
        std::string said;
        char buffer[256];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "could not become nobody";
        if (WEXITSTATUS(status) == 0) reason = said;
    }
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(*reason, "Permission denied");
    EXPECT_TRUE(names().empty());
}
#endif

}  // namespace
