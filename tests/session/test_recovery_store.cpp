/*
 * Runs RecoveryStore against a real folder in four situations: two stores open at once, a process
 * killed while it holds one, stores destroyed without remove(), and a folder that cannot be made.
 * The fixture gives each test its own path and clears it before and after, but leaves it to the
 * stores to make the folder. What was left behind is then looked for by a further store on the
 * same folder.
 */
#include "session/recovery_store.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using sorvane::RecoveryStore;

class RecoveryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folder.
        folder_ = fs::temp_directory_path() /
                  ("sorvane-recovery-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    [[nodiscard]] std::size_t files_in_folder() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    fs::path folder_;
};

TEST_F(RecoveryStoreTest, AWindowStillOpenIsNoOrphanAndANormalExitLeavesNothing)
{
    {
        RecoveryStore first(folder_);
        first.write("first window");
        RecoveryStore second(folder_);
        second.write("second window");
        EXPECT_NE(first.document_path(), second.document_path());
        EXPECT_TRUE(second.claim_orphans().empty()) << "the first window is open: its file is no orphan";
        first.remove();
        second.remove();
    }
    EXPECT_EQ(files_in_folder(), 0u);
}

TEST_F(RecoveryStoreTest, TheLastWriteIsWhatAKilledWindowLeavesBehind)
{
    // SIGKILL ends the child without running a destructor, so its file stays. The parent must wait
    // for the child first, because the file of a living store is no orphan.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecoveryStore store(folder_);
        store.write("an older document");
        store.write("the document at the crash");
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    RecoveryStore next(folder_);
    const auto orphans = next.claim_orphans();
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(next.read_orphan(orphans[0]), "the document at the crash");

    RecoveryStore another(folder_);
    EXPECT_TRUE(another.claim_orphans().empty()) << "the orphan is claimed by the window that offers it";

    next.discard_orphan(orphans[0]);
    EXPECT_FALSE(fs::exists(orphans[0].document));
}

TEST_F(RecoveryStoreTest, AStoreGoneWithoutRemovingItsFileLeavesAnOrphanNewestFirst)
{
    {
        RecoveryStore older(folder_);
        older.write("older");
        RecoveryStore newer(folder_);
        newer.write("newer");
        // Two writes in a row may get the same file time, so the older file is dated back 5 s to
        // make the order certain.
        fs::last_write_time(older.document_path(), fs::last_write_time(newer.document_path()) - std::chrono::seconds(5));
    }
    RecoveryStore next(folder_);
    const auto orphans = next.claim_orphans();
    ASSERT_EQ(orphans.size(), 2u);
    EXPECT_EQ(next.read_orphan(orphans[0]), "newer");
    EXPECT_EQ(next.read_orphan(orphans[1]), "older");
    // The limit 3 is below the 5 characters of "newer", and the read must throw, not return a cut
    // text.
    EXPECT_THROW((void)next.read_orphan(orphans[0], 3), sorvane::Error);
}

TEST_F(RecoveryStoreTest, AFolderThatCannotBeMadeIsAnErrorWithItsName)
{
    fs::create_directories(folder_);
    // A regular file where a parent folder is needed makes the creation fail whatever the user's
    // rights are.
    std::ofstream(folder_ / "file") << "x";
    try {
        RecoveryStore store(folder_ / "file" / "recovery");
        FAIL() << "a folder below a file was made";
    } catch (const sorvane::Error& e) {
        EXPECT_NE(std::string(e.what()).find("recovery folder"), std::string::npos) << e.what();
    }
}

}  // namespace
