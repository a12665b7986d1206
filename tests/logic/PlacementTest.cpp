// The window logic's own records: the summary line, the bar's count, and
// the placement the window opens with.
#include "app/logic/BatchProgress.h"
#include "app/logic/BatchSummary.h"
#include "app/logic/Placement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

std::ostream& operator<<(std::ostream& out, const ScreenRect& rect)
{
    return out << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
}

TEST(BatchSummary, TextAndDuration)
{
    struct Case { int64_t ms; const char* want; };
    for (const Case& c : std::vector<Case>{{0, "0 s"}, {499, "0 s"}, {500, "1 s"}, {59'499, "59 s"},
                                           {59'500, "1 min 0 s"}, {252'000, "4 min 12 s"},
                                           {3'599'400, "59 min 59 s"}, {3'600'000, "1 h 0 min"},
                                           {3'725'000, "1 h 2 min"}}) {
        EXPECT_EQ(BatchSummary::DurationText(c.ms), c.want) << c.ms;
    }
    BatchSummary summary;
    summary.Start();
    for (int book = 0; book < 118; ++book)
        summary.Add(BatchSummary::Finished);
    summary.Add(BatchSummary::Failed);
    summary.Add(BatchSummary::Failed);
    EXPECT_EQ(summary.Text(252'000), "118 finished, 2 failed, 0 skipped in 4 min 12 s");
    summary.Add(BatchSummary::Stopped);
    summary.Add(BatchSummary::Skipped);
    EXPECT_EQ(summary.Text(1000), "118 finished, 2 failed, 1 skipped, 1 stopped in 1 s");
    summary.Start();
    EXPECT_EQ(summary.Text(0), "0 finished, 0 failed, 0 skipped in 0 s");
}

TEST(BatchProgress, CountsEachBookOnceInAnyOrder)
{
    BatchProgress progress;
    progress.Start(3);
    EXPECT_EQ(progress.Maximum(), 18);
    EXPECT_EQ(progress.Position(), 0);
    // Two books running at once, reports interleaved; a running book never fills its share.
    for (int advance = 0; advance < 8; ++advance) {
        progress.Advance(2);
        progress.Advance(0);
    }
    EXPECT_EQ(progress.Position(), 10);
    EXPECT_TRUE(progress.Finish(2));
    EXPECT_FALSE(progress.Finish(2));     // a second report of the same book
    EXPECT_FALSE(progress.Finish(3));     // outside the batch
    EXPECT_FALSE(progress.Finish(-1));
    progress.Advance(2);                  // late, after its end
    EXPECT_EQ(progress.Done(), 1);
    EXPECT_EQ(progress.Position(), 11);
    EXPECT_TRUE(progress.Finish(1));
    EXPECT_TRUE(progress.Finish(0));
    EXPECT_TRUE(progress.Complete());
    EXPECT_EQ(progress.Position(), progress.Maximum());

    progress.Start(0);                    // an empty batch is complete at once
    EXPECT_TRUE(progress.Complete());
}

TEST(Placement, OffEveryScreenMovesOntoTheNearest)
{
    const std::vector<ScreenRect> screens{{0, 0, 1280, 1024}, {1280, 0, 1024, 768}};
    struct Case {
        const char* name;
        ScreenRect saved, want;
    };
    for (const Case& c : std::vector<Case>{
             {"on the main screen", {40, 30, 900, 700}, {40, 30, 900, 700}},
             {"across both screens, mostly on the side screen", {1000, 100, 900, 700}, {1280, 68, 900, 700}},
             {"half off the bottom edge", {100, 674, 900, 700}, {100, 324, 900, 700}},
             {"a frame 25 pixels below the screen", {100, 349, 900, 700}, {100, 324, 900, 700}},
             {"mostly off the right edge", {2000, 500, 900, 700}, {1404, 68, 900, 700}},
             {"10 x 9 pixels on the main screen", {1270, 1015, 900, 700}, {380, 324, 900, 700}},
             {"below the main screen", {100, 3000, 900, 700}, {100, 324, 900, 700}},
             {"right of everything", {5000, 100, 900, 700}, {1404, 68, 900, 700}},
             {"below the side screen", {1500, 900, 850, 650}, {1454, 118, 850, 650}},
             {"far left, larger than the screen", {-4000, 0, 1500, 1100}, {0, 0, 1280, 1024}}}) {
        EXPECT_EQ(OntoScreens(c.saved, screens), c.want) << c.name;
    }
    EXPECT_EQ(OntoScreens({5000, 0, 10, 10}, {}), (ScreenRect{5000, 0, 10, 10}));
    EXPECT_EQ(CentredOn(850, 650, {0, 0, 1280, 1024}), (ScreenRect{215, 187, 850, 650}));
    EXPECT_EQ(CentredOn(850, 650, {1280, 0, 800, 600}), (ScreenRect{1280, 0, 850, 650}));
}

// A desktop whose title bar is 25 pixels high: the window comes back where it
// was, start after start (it used to climb 25 pixels a start up to the top).
// Before the frame is known, the first start may move it once; never again.
TEST(Placement, ComesBackWhereItWasStartAfterStart)
{
    const std::vector<ScreenRect> screens{{0, 0, 1280, 1024}};
    const FrameMargins desktop{1, 25, 1, 1};
    const FrameMargins guess{8, 32, 8, 8};
    // framePlaced: the desktop puts the frame where the window asks for it;
    // otherwise it puts the client area there (the frame then lies above).
    for (const bool framePlaced : {true, false}) {
        SCOPED_TRACE(framePlaced ? "frame placed" : "client placed");
        SavedPlacement saved{100, 100, 100 + 850, 100 + 650, false, {}, false};
        std::vector<int32_t> tops;
        for (int start = 0; start < 4; ++start) {
            const FrameMargins margins = saved.frameKnown ? saved.frame : guess;
            const ScreenRect frame = OpeningFrame(saved, screens, screens[0], 850, 650, margins);
            ScreenRect client = ClientOf(frame, margins);
            // Without a known frame the window asks for its frame's place
            // and its client area's size; with one, for its client area.
            if (!saved.frameKnown)
                client = framePlaced ? ScreenRect{frame.x + desktop.left, frame.y + desktop.top, client.width, client.height}
                                     : ScreenRect{frame.x, frame.y, client.width, client.height};
            saved = PlacementOf(FrameOf(client, desktop), client, false);
            tops.push_back(saved.top);
            EXPECT_EQ(saved.right - saved.left, 850);
            EXPECT_EQ(saved.bottom - saved.top, 650);
        }
        EXPECT_EQ(tops[1], tops[0]);
        EXPECT_EQ(tops[3], tops[0]);
        EXPECT_EQ(tops[0], framePlaced ? 100 : 75);
        EXPECT_EQ(saved.frame, desktop);
    }
}

TEST(Placement, FirstStartAndKeptEdges)
{
    const ScreenRect screen{0, 0, 1280, 1024};
    const FrameMargins frame{2, 2, 2, 2};
    // First start: the client area's size, its frame's corner in the middle.
    EXPECT_EQ(OpeningFrame({}, {screen}, screen, 850, 650, frame), (ScreenRect{215, 187, 854, 654}));
    // On a small screen smaller, with room for the frame.
    EXPECT_EQ(OpeningFrame({}, {{0, 0, 800, 600}}, {0, 0, 800, 600}, 850, 650, frame), (ScreenRect{2, 2, 800, 600}));
    // A negative edge is raised to 0 and the size kept.
    const SavedPlacement negative{-20, -10, 880, 690, false, {}, false};
    EXPECT_EQ(OpeningFrame(negative, {screen}, screen, 850, 650, frame), (ScreenRect{0, 0, 904, 704}));
}
