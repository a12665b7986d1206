// The window's logic without a toolkit, as both windows use it: adding
// books and what is said of those refused, the rows showing how the engine
// says each book ended, removing rows, opening results, and the settings.
#include "LogicTestSupport.h"

#include "app/logic/WindowTexts.h"
#include "base/Platform.h"

namespace fs = std::filesystem;

// Dropped files that are no books are named in a box when no batch runs,
// and the new rows are scrolled into view.
TEST_F(LogicTest, DropsTellWhatWasRefused)
{
    const std::string a = Book("books/a.mobi"), b = Book("books/b.mobi"), notes = Book("books/notes.txt", "notes");
    Book("shelf/c.mobi");
    window->AddDropped({a, b, Path("shelf"), notes});
    EXPECT_EQ(window->Rows().Count(), 3);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"'notes.txt' is not a MOBI book."});
    ASSERT_FALSE(view.shownRows.empty());
    EXPECT_EQ(view.shownRows.back(), (std::pair<int, int>{0, 2}));

    // Again: each kind of refusal has its box, the names together.
    prompts.messages.clear();
    const std::string letter = Book("books/letter.doc", "letter");
    window->AddDropped({a, b, notes, letter});
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{"2 books are already added:\n  a.mobi\n  b.mobi",
                                                           "2 files are not MOBI books:\n  notes.txt\n  letter.doc"}));
    EXPECT_EQ(window->BooksFolder(), FolderPart(a));
}

// The rows say how the engine says each book ended; a stop the user asked
// for needs no box, the line under the list counts the stopped books.
TEST_F(LogicTest, RowsShowTheEnginesOutcome)
{
    engine.failing = {"bad.mobi"};
    engine.lossy = "lossy.mobi";
    for (const char* name : {"good.mobi", "lossy.mobi", "bad.mobi", "kept.mobi"})
        window->AddBook(Book(std::string("books/") + name));
    std::ofstream(root / "out/kept.epub") << "old";
    window->ConvertAll();
    ASSERT_TRUE(BatchEnded());
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Finished",
                                                    "Finished (converted 40 % of the text: the rest is damaged)",
                                                    "Failed: damaged", "Skipped (kept the existing EPUB)"}));
    const BookList& rows = window->Rows();
    EXPECT_EQ(rows.Row(1).toolTip, "converted 40 % of the text: the rest is damaged");
    EXPECT_EQ(rows.Row(2).toolTip, "the book is damaged: it is truncated");
    EXPECT_EQ(rows.Row(2).result.outcome, Outcome::Failed);
    EXPECT_EQ(rows.Row(3).result.outcome, Outcome::Kept);
    EXPECT_EQ(rows.Row(3).result.epub, Path("out/kept.epub"));
    EXPECT_EQ(rows.Row(3).result.reason, PaginorEng::kKeptReason);
    EXPECT_EQ(window->Batch().Summary().text.rfind("2 finished, 1 failed, 1 skipped in ", 0), 0u)
        << window->Batch().Summary().text;
    EXPECT_TRUE(window->Batch().Summary().offerFailedOnly);
    EXPECT_EQ(view.current, 2);     // the failed row is the current one
    EXPECT_TRUE(prompts.messages.empty());

    // A stop: the rows say so, and no box repeats what the user asked for.
    engine.stopper = "good.mobi";
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
    window->ConvertAll();
    ASSERT_TRUE(BatchEnded());
    EXPECT_EQ(Statuses(), std::vector<std::string>(4, "Stopped"));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(window->Batch().Summary().text.rfind("0 finished, 0 failed, 0 skipped, 4 stopped in ", 0), 0u)
        << window->Batch().Summary().text;
}

// Removing the rows that show results, every one of them: asked first as
// " Remove All" asks, and the summary goes with them. Removing some keeps
// the current row, or puts the row after it in its place.
TEST_F(LogicTest, EmptyingTheListAsksAndTakesTheSummaryAlong)
{
    for (const char* name : {"a.mobi", "b.mobi", "c.mobi", "d.mobi"})
        window->AddBook(Book(std::string("books/") + name));
    window->ConvertAll();
    ASSERT_TRUE(BatchEnded());
    ASSERT_FALSE(window->Batch().Summary().text.empty());

    view.highlighted = {0, 2};
    view.current = 2;
    window->RemoveSelected();
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_EQ(window->Rows().Count(), 2);
    EXPECT_EQ(view.current, 1);     // d.mobi, after the removed c.mobi
    EXPECT_FALSE(window->Batch().Summary().text.empty());

    view.highlighted = {0, 1};
    window->RemoveSelected();     // No
    const std::string question = "Remove all 2 books from the list, with what their conversion showed?";
    EXPECT_EQ(prompts.questions, std::vector<std::string>{question});
    EXPECT_EQ(window->Rows().Count(), 2);
    prompts.answers = {true};
    window->RemoveSelected();
    EXPECT_EQ(window->Rows().Count(), 0);
    EXPECT_TRUE(window->Batch().Summary().text.empty());
    EXPECT_EQ(window->CountText(), "No books");
}

// Opening an EPUB or a folder that no program can open says so.
TEST_F(LogicTest, OpeningSaysWhenNoProgramCan)
{
    window->AddBook(Book("books/a.mobi"));
    window->ConvertAll();
    ASSERT_TRUE(BatchEnded());
    prompts.noOpener = true;
    window->OpenRow(0);     // Enter or a double click
    window->OpenRowEpub(0);
    window->OpenOutputFolder();
    window->ShowRowInFolder(0);
    const std::string epub = "'" + ShownPath(Path("out/a.epub")) + "'";
    const std::string folder = "'" + ShownPath(Path("out")) + "'";
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{"No program could open " + epub + ".",
                                                           "No program could open " + epub + ".",
                                                           "No program could open " + folder + ".",
                                                           "No program could open " + folder + "."}));
    EXPECT_EQ(prompts.opened, (std::vector<std::string>{Path("out/a.epub"), Path("out/a.epub"), Path("out"),
                                                         Path("out")}));
}

// The settings by their names; missing ones take their defaults.
TEST(Options, KeptByTheirNames)
{
    MemoryStore store;
    COptions options;
    options.Load(store);
    EXPECT_EQ(options.OutputPath, HomeFolder());
    EXPECT_EQ(options.BooksFolder, HomeFolder());
    EXPECT_EQ(options.PageWidth, 210);
    EXPECT_EQ(options.PageHeight, 297);
    EXPECT_EQ(options.BooksAtOnce, DefaultWorkerCount());
    EXPECT_EQ(options.TimeLimit, 10);
    EXPECT_EQ(options.MemoryLimit, 2048);
    EXPECT_FALSE(options.SaveBesideSource);

    options.OutputPath = "/srv/epub";
    options.SaveBesideSource = true;
    options.PageWidth = 148;
    options.BooksAtOnce = 3;
    ASSERT_TRUE(options.Save(store));
    EXPECT_EQ(std::vector<std::string>(store.written.begin(), store.written.begin() + 3),
              (std::vector<std::string>{"OutputPath", "PageWidth", "PageHeight"}));
    COptions again;
    again.Load(store);
    EXPECT_EQ(again.OutputPath, "/srv/epub");
    EXPECT_TRUE(again.SaveBesideSource);
    EXPECT_EQ(again.PageWidth, 148);
    EXPECT_EQ(again.BooksAtOnce, 3);

    // A maximised window keeps the last normal placement.
    store.written.clear();
    ASSERT_TRUE(COptions::SavePlacement(store, {40, 30, 940, 730, false, {2, 2, 2, 2}, true}));
    EXPECT_EQ(std::vector<std::string>(store.written.begin(), store.written.begin() + 5),
              (std::vector<std::string>{"Maximized", "Left", "Top", "Bottom", "Right"}));
    ASSERT_TRUE(COptions::SavePlacement(store, {0, 0, 1280, 1024, true, {}, false}));
    const SavedPlacement placement = COptions::LoadPlacement(store);
    EXPECT_TRUE(placement.maximized);
    EXPECT_EQ(placement.right, 940);
    EXPECT_TRUE(placement.frameKnown);
    EXPECT_EQ(placement.frame, (FrameMargins{2, 2, 2, 2}));
}
