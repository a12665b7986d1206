// "Books at once": rows convert side by side, each with its own state, and
// the setting is asked for and kept with the other settings.

#include "app/MyListCtrl.h"
#include "tests/app/AppTestSupport.h"

#include <QLineEdit>
#include <QSettings>

namespace {

int RowsConverting(const CMyListCtrl& list)
{
    int converting = 0;
    for (int row = 0; row < list.rowCount(); ++row)
        converting += list.Text(row, CMyListCtrl::StatusColumn) == QLatin1String("Converting...");
    return converting;
}

} // namespace

TEST_F(WindowTest, ThreeBooksAtOnceShowThreeRowsConverting)
{
    QSettings(QStringLiteral("Quillmark"), QStringLiteral("paginor")).setValue(QStringLiteral("BooksAtOnce"), 3);
    OpenWindow();
    for (const QString name : {"a.mobi", "b.mobi", "c.mobi", "d.mobi"})
        window->AddSource(MakeFile(QStringLiteral("books/") + name), name);
    static_cast<QLineEdit*>(window->Control(CPaginorDlg::OutputFolderEdit))->setText(folder.path());
    engine->HoldEvery();
    window->OnConvertAll();

    CMyListCtrl& list = *window->List();
    ASSERT_TRUE(WaitFor([&] { return RowsConverting(list) == 3; }));
    QTest::qWait(300);
    EXPECT_EQ(RowsConverting(list), 3);     // the fourth waits for a free worker
    EXPECT_EQ(list.Text(3, CMyListCtrl::StatusColumn), "");
    EXPECT_TRUE(window->IsConvertingMode());

    engine->Release();
    ASSERT_TRUE(WaitFor([&] { return !engine->IsWorkerRunning() && !window->IsConvertingMode(); }));
    for (int row = 0; row < list.rowCount(); ++row)
        EXPECT_EQ(list.Text(row, CMyListCtrl::StatusColumn), "Finished") << row;
    EXPECT_EQ(engine->Converted().size(), 4u);
}

TEST_F(WindowTest, BooksAtOnceIsAskedAndKept)
{
    OpenWindow();
    prompts->number = 3;
    window->OnBooksAtOnce();
    prompts->number.reset();     // cancelled: the setting stays
    window->OnBooksAtOnce();
    EXPECT_EQ(prompts->questions, (std::vector<QString>{"Books at once:", "Books at once:"}));
    DestroyWindow();
    QSettings store(QStringLiteral("Quillmark"), QStringLiteral("paginor"));
    EXPECT_EQ(store.value(QStringLiteral("BooksAtOnce")).toInt(), 3);

    // Without a kept value, the number of cores.
    store.remove(QStringLiteral("BooksAtOnce"));
    store.sync();
    OpenWindow();
    window->OnBooksAtOnce();
    DestroyWindow();
    EXPECT_EQ(QSettings(QStringLiteral("Quillmark"), QStringLiteral("paginor")).value(QStringLiteral("BooksAtOnce")).toInt(),
              DefaultWorkerCount());
}
