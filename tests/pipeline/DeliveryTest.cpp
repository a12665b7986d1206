// Delivery of a finished EPUB: a new file's mode follows the umask, a
// replaced one keeps its mode and group, a file that appeared meanwhile is
// asked about again, after a stop nothing is delivered, and a folder that
// takes no file is told apart from other failures. Nothing but the
// destination is ever left in its folder.

#include "pipeline/Delivery.h"
#include "tests/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Delivery : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("paginor-delivery-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "run");
        fs::create_directories(root / "out");
        std::ofstream(root / "run/book.epub") << "new EPUB";
        choice.unlessStopped = [this](const std::function<void()>& action) {
            if (stopped)
                return false;
            action();
            return true;
        };
    }
    void TearDown() override { fs::remove_all(root); }

    DeliveryResult Deliver()
    {
        reason.clear();
        return DeliverEpub((root / "run/book.epub").string(), Destination(), (root / "run").string(), choice, reason);
    }
    std::string Destination() const { return (root / "out/book.epub").string(); }
    std::string Content() const
    {
        std::ifstream in(Destination());
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "out"))
            names.push_back(entry.path().filename().string());
        return names;
    }
    mode_t Mode() const
    {
        struct stat info {};
        ::stat(Destination().c_str(), &info);
        return info.st_mode & 07777;
    }

    fs::path root;
    DeliveryChoice choice;
    bool stopped = false;
    std::string reason;
};

TEST_F(Delivery, NewFileModeFollowsTheUmask)
{
    struct Case { mode_t umask, mode; };
    for (const auto& c : std::vector<Case>{{077, 0600}, {022, 0644}, {002, 0664}}) {
        SCOPED_TRACE(c.umask);
        fs::remove(Destination());
        const mode_t before = ::umask(c.umask);
        const DeliveryResult result = Deliver();
        ::umask(before);
        ASSERT_EQ(result, DeliveryResult::Delivered) << reason;
        EXPECT_EQ(Content(), "new EPUB");
        EXPECT_EQ(Mode(), c.mode);
        EXPECT_EQ(Names(), std::vector<std::string>{"book.epub"});
    }
}

TEST_F(Delivery, ReplacedFileKeepsItsModeAndGroup)
{
    std::ofstream(Destination()) << "old EPUB";
    ::chmod(Destination().c_str(), 0640);
    // Root may give the file any group; anyone else keeps their own.
    const gid_t group = ::geteuid() == 0 ? 4242 : ::getegid();
    ASSERT_EQ(::chown(Destination().c_str(), static_cast<uid_t>(-1), group), 0);
    choice.replaceExisting = true;
    ASSERT_EQ(Deliver(), DeliveryResult::Delivered) << reason;
    EXPECT_EQ(Content(), "new EPUB");
    EXPECT_EQ(Mode(), 0640u);
    struct stat info {};
    ::stat(Destination().c_str(), &info);
    EXPECT_EQ(info.st_gid, group);
}

// Nobody agreed to replace a file that was not there when the book started:
// it is asked about again, kept unless the answer is yes.
TEST_F(Delivery, FileThatAppearedIsAskedAboutAgain)
{
    struct Case { std::string name; std::function<bool()> ask; DeliveryResult result; std::string content; };
    int asked = 0;
    for (const auto& c : std::vector<Case>{
             {"no", [&] { ++asked; return false; }, DeliveryResult::Kept, "appeared"},
             {"nobody to ask", nullptr, DeliveryResult::Kept, "appeared"},
             {"yes", [&] { ++asked; return true; }, DeliveryResult::Delivered, "new EPUB"}}) {
        SCOPED_TRACE(c.name);
        std::ofstream(Destination()) << "appeared";
        choice.askReplace = c.ask;
        asked = 0;
        EXPECT_EQ(Deliver(), c.result) << reason;
        EXPECT_EQ(asked, c.ask ? 1 : 0);
        EXPECT_EQ(Content(), c.content);
        EXPECT_EQ(Names(), std::vector<std::string>{"book.epub"});
    }
}

TEST_F(Delivery, NothingIsDeliveredAfterAStop)
{
    stopped = true;
    EXPECT_EQ(Deliver(), DeliveryResult::Stopped);
    EXPECT_TRUE(Names().empty());

    std::ofstream(Destination()) << "old EPUB";
    choice.replaceExisting = true;
    EXPECT_EQ(Deliver(), DeliveryResult::Stopped);
    EXPECT_EQ(Content(), "old EPUB");
    EXPECT_EQ(Names(), std::vector<std::string>{"book.epub"});
}

// A folder that takes no file (locked, or gone with its disk) is refused,
// with the system's reason alone: the book may be tried there again.
TEST_F(Delivery, FolderThatTakesNoFileIsRefused)
{
    const UnwritableFolder locked = MakeUnwritableFolder(root);
    ASSERT_FALSE(locked.reason.empty()) << locked.path << " can be written";
    struct Case { std::string folder, reason; };
    for (const auto& c : std::vector<Case>{{locked.path, locked.reason},
                                           {(root / "gone").string(), "No such file or directory"}}) {
        SCOPED_TRACE(c.folder);
        reason.clear();
        EXPECT_EQ(DeliverEpub((root / "run/book.epub").string(), c.folder + "/book.epub", (root / "run").string(),
                              choice, reason),
                  DeliveryResult::FolderRefused);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "run"), fs::directory_iterator()), 1);     // the EPUB only
    }
    ReleaseUnwritableFolder(locked);
}

} // namespace
