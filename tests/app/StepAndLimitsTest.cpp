// A converting row shows its step and the time in it; the two limits of
// each tool are asked for, kept, and given to the engine with a batch.

#include "app/MyListCtrl.h"
#include "tests/app/AppTestSupport.h"

#include <QLineEdit>
#include <QSettings>

using namespace std::chrono_literals;

// Takes the limits from the prompt to the engine and the settings, then removes the settings and
// runs a second window to see the defaults.
TEST_F(WindowTest, LimitsAreAskedKeptAndTheRowShowsItsStep)
{
    OpenWindow();
    prompts->number = 30;
    window->OnTimeLimit();
    prompts->number = 0;     // no memory limit
    window->OnMemoryLimit();
    // An empty optional plays the cancelled prompt. The question is still recorded, which is why
    // three are expected below, while the 30 minutes from the first call stay.
    prompts->number.reset();     // cancelled: the setting stays
    window->OnTimeLimit();
    EXPECT_EQ(prompts->questions,
              (std::vector<QString>{"Minutes each step may take (0: no limit):",
                                    "Megabytes each step may use (0: no limit):",
                                    "Minutes each step may take (0: no limit):"}));

    window->AddSource(MakeFile(QStringLiteral("books/a.mobi")), QStringLiteral("a.mobi"));
    static_cast<QLineEdit*>(window->Control(CPaginorDlg::OutputFolderEdit))->setText(OutFolder());
    // Set before the batch starts; otherwise the book could finish before the test sees its row
    // converting.
    engine->HoldEvery();
    window->OnConvertAll();
    CMyListCtrl& list = *window->List();
    ASSERT_TRUE(WaitFor([&] { return list.Text(0, CMyListCtrl::StatusColumn) == "Converting..."; }));
    EXPECT_EQ(engine->limits.time, 30min);
    EXPECT_EQ(engine->limits.memoryBytes, 0u);

    BookRun book;
    book.index = 0;
    engine->BeginStep(book, "HTML to PDF");
    // Just the start is compared, since the time that follows the step's name changes while the
    // step runs.
    EXPECT_TRUE(WaitFor([&] { return list.Text(0, CMyListCtrl::StatusColumn).startsWith("HTML to PDF, "); }))
        << list.Text(0, CMyListCtrl::StatusColumn).toStdString();
    engine->Release();
    // Both the worker and the window must be done before the row's final text is read.
    ASSERT_TRUE(WaitFor([&] { return !engine->IsWorkerRunning() && !window->IsConvertingMode(); }));
    EXPECT_EQ(list.Text(0, CMyListCtrl::StatusColumn), "Finished");

    DestroyWindow();
    QSettings store(QStringLiteral("Quillmark"), QStringLiteral("paginor"));
    EXPECT_EQ(store.value(QStringLiteral("TimeLimit")).toInt(), 30);
    EXPECT_EQ(store.value(QStringLiteral("MemoryLimit")).toInt(), 0);
    // Without kept values, 10 minutes and 2 GB.
    store.remove(QStringLiteral("TimeLimit"));
    store.remove(QStringLiteral("MemoryLimit"));
    // Writes the removal out before the next window opens and reads its limits.
    store.sync();
    OpenWindow();
    window->AddSource(MakeFile(QStringLiteral("books/b.mobi")), QStringLiteral("b.mobi"));
    static_cast<QLineEdit*>(window->Control(CPaginorDlg::OutputFolderEdit))->setText(OutFolder());
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return !engine->IsWorkerRunning() && !window->IsConvertingMode(); }));
    EXPECT_EQ(engine->limits.time, 10min);
    // The prompt asks in megabytes but the engine takes bytes, so 2048 stands for the 2 GB.
    EXPECT_EQ(engine->limits.memoryBytes, 2048 * kMegabyte);
}
