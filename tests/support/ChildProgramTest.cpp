// A program run as another user starts, wherever it lies: from a folder that
// user cannot enter too.
#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(ChildProgramTest, AProgramInAFolderOnlyItsOwnerMayEnterRunsAsAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a program as another user needs root";
    std::string folder = "/tmp/velmora-private.XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    fs::permissions(folder, fs::perms::owner_all);  // as a home folder of mode 700
    const fs::path program = fs::path(folder) / "id";
    fs::copy_file("/usr/bin/id", program);

    constexpr uid_t nobody = 65534;
    const support::Ended asNobody = support::runChild(program.string(), {"-u"}, nobody);
    EXPECT_EQ(asNobody.status, 0) << asNobody.err;
    EXPECT_EQ(asNobody.out, "65534\n");
    const support::Ended asItself = support::runChild(program.string(), {"-u"});
    EXPECT_EQ(asItself.status, 0) << asItself.err;
    EXPECT_EQ(asItself.out, "0\n");
    EXPECT_TRUE(fs::exists(program)) << "the program itself stays";
    fs::remove_all(folder);
}

}  // namespace
