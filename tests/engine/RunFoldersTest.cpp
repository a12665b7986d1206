#include "base/Platform.h"
#include "engine/ProcessRunner.h"
#include "engine/RunFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The owner of pid 1 with a start time it never had, and a pid no system gives.
const std::string kGoneOwners[] = {"1-99999999999999", "999999999-1"};

TEST(RunFolders, DeadRunsGoAndLiveOnesStay)
{
    const fs::path root = fs::temp_directory_path() / ("paginor-runs-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "out");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const fs::path work = WorkingFolder();

    // A killed run: its folder, its tool script, and the delivery it was writing.
    std::string reason;
    for (const auto& owner : kGoneOwners) {
        const fs::path run = work / ("run-" + owner + "-abcDEF");
        fs::create_directories(run / "tmppdf1/OEBPS");
        const fs::path delivery = root / "out" / (".paginor-" + owner.substr(0, 1) + "xxxxx");
        std::ofstream(delivery) << "half";
        ASSERT_TRUE(RecordDelivery(run.string(), delivery.string(), reason)) << reason;
        std::ofstream(work / ("paginor-" + owner + "--1234.sh")) << "exec tool";
    }
    // A live run of this process, with its delivery under way.
    const std::string live = MakeRunFolder(reason);
    ASSERT_FALSE(live.empty()) << reason;
    std::ofstream(root / "out/.paginor-livexx") << "half";
    ASSERT_TRUE(RecordDelivery(live, (root / "out/.paginor-livexx").string(), reason));
    const std::string liveScript = WriteBatchFile({"/core/tool"});
    // Not ours at all, or a record naming a file delivery never makes.
    fs::create_directories(work / "run-old-style");
    std::ofstream(root / "out/book.epub") << "a book";
    const fs::path odd = work / "run-999999999-2-zzzzzz";
    fs::create_directories(odd);
    ASSERT_TRUE(RecordDelivery(odd.string(), (root / "out/book.epub").string(), reason));

    EXPECT_EQ(RemoveDeadRuns(), 3);

    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(work))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{fs::path(live).filename().string(), fs::path(liveScript).filename().string(), "run-old-style"}));
    std::set<std::string> delivered;
    for (const auto& entry : fs::directory_iterator(root / "out"))
        delivered.insert(entry.path().filename().string());
    EXPECT_EQ(delivered, (std::set<std::string>{".paginor-livexx", "book.epub"}));

    EXPECT_TRUE(OwnerAlive(OwnerTag()));
    for (const auto& owner : kGoneOwners)
        EXPECT_FALSE(OwnerAlive(owner)) << owner;
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(root);
}

// A run killed while it probes its output folder leaves a probe file there
// at times; the next start removes it, as it removes a delivery's file. The
// probing process is killed again and again, wherever it is.
TEST(RunFolders, ProbeOfAKilledRunIsRemoved)
{
    const fs::path root = fs::temp_directory_path() / ("paginor-probes-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "out");
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const fs::path work = WorkingFolder();
    for (int kill = 0; kill < 20; ++kill) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The owner tag of this process, not the one its parent kept.
            const fs::path run = work / ("run-" + ProcessTag() + "-probes");
            fs::create_directories(run);
            std::string reason;
            ProbeFolder((root / "out").string(), reason, run.string());
            [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
            for (;;)
                ProbeFolder((root / "out").string(), reason, run.string());
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);     // it probes
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        RemoveDeadRuns();
        EXPECT_TRUE(fs::is_empty(root / "out")) << "kill " << kill;
        EXPECT_TRUE(fs::is_empty(work)) << "kill " << kill;
    }
    // A folder that takes the probe keeps nothing of it; a run folder of its own goes too.
    std::string reason;
    EXPECT_TRUE(ProbeFolder((root / "out").string(), reason));
    EXPECT_TRUE(fs::is_empty(root / "out"));
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_FALSE(ProbeFolder((root / "missing").string(), reason));
    EXPECT_EQ(reason, "No such file or directory");
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(root);
}

} // namespace
