// The window after a batch and around it: the summary and the failed rows,
// why a book failed read and copied with the keys, a full output disk asked
// about once, the stop question holding new books back, rows that open
// their EPUB, settings that come back, drops during a batch, and keys and
// layout that do what they say.
#include "AppTestSupport.h"

#include "app/FailureDetails.h"
#include "app/MyListCtrl.h"
#include "app/PaginorApp.h"
#include "app/SkinButton.h"
#include "app/SummaryBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>

#include <map>

namespace {

QStringList ActionTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

QAction* ActionNamed(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Takes the addresses the window asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList paths;

public slots:
    void Open(const QUrl& url) { paths << url.toLocalFile(); }
};

bool DropOnto(QWidget* target, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

class BatchEndTest : public WindowTest {
protected:
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(window->Control(CPaginorDlg::OutputFolderEdit)); }
    CMyListCtrl& List() const { return *window->List(); }
    // The batch's last report handled: its summary and output folder are set.
    bool BatchEnded() const
    {
        return !engine->IsWorkerRunning() && !window->IsConvertingMode() && !window->Logic().IsBusy();
    }
    bool Activate()
    {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }
    void AddBooks(const QStringList& names)
    {
        for (const QString& name : names)
            window->AddSource(MakeFile(QStringLiteral("books/") + name), name);
    }
    void RunAll()
    {
        Edit()->setText(OutFolder());
        window->OnConvertAll();
        ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    }
    QString OldEpub(const QString& name)
    {
        const QString path = OutFolder() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("old") == 3);
        return path;
    }
    std::vector<int> VisibleRows() const
    {
        std::vector<int> rows;
        for (int row = 0; row < List().rowCount(); ++row)
            if (!List().isRowHidden(row))
                rows.push_back(row);
        return rows;
    }
};

} // namespace

// After the batch the line under the list counts what happened; "Show
// failed only" leaves the failed rows, and the first of them is the list's
// current row. The next batch starts with no summary and every row shown.
TEST_F(BatchEndTest, SummaryCountsTheBatchAndTheFailedRowsAreFoundAtOnce)
{
    OpenWindow();
    AddBooks({"a.mobi", "bad1.mobi", "kept.mobi", "bad2.mobi", "e.mobi"});
    OldEpub("kept.epub");
    engine->failing = {"bad1.mobi", "bad2.mobi"};
    engine->failureText = "the book is damaged: it is truncated";
    CSummaryBar* bar = window->SummaryBar();
    EXPECT_FALSE(bar->FailedOnly()->isVisibleTo(window.get()));
    RunAll();

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2 finished, 2 failed, 1 skipped in \\d+ s$"))
                    .match(bar->Text())
                    .hasMatch())
        << bar->Text().toStdString();
    EXPECT_TRUE(bar->Line()->isVisibleTo(window.get()));
    EXPECT_TRUE(bar->FailedOnly()->isVisibleTo(window.get()));
    EXPECT_TRUE(bar->OpenFolder()->isVisibleTo(window.get()));
    EXPECT_EQ(List().currentRow(), 1);
    EXPECT_TRUE(List().selectedItems().isEmpty());     // "Convert Selected" is not steered by it
    EXPECT_EQ(window->windowTitle(), "Paginor");

    // Alt+I, the check box's mnemonic, filters.
    ASSERT_TRUE(Activate());
    QTest::keyClick(window.get(), Qt::Key_I, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return bar->FailedOnly()->isChecked(); }));     // a mnemonic clicks in a moment
    EXPECT_EQ(VisibleRows(), (std::vector<int>{1, 3}));
    bar->FailedOnly()->setChecked(false);
    EXPECT_EQ(VisibleRows().size(), 5u);

    // The next batch: no failures, no filter offered; the summary is the new one.
    bar->FailedOnly()->setChecked(true);
    engine->failing.clear();
    prompts->answers = {true};     // replace kept.epub
    RunAll();
    EXPECT_EQ(VisibleRows().size(), 5u);
    EXPECT_FALSE(bar->FailedOnly()->isChecked());
    EXPECT_FALSE(bar->FailedOnly()->isVisibleTo(window.get()));
    EXPECT_TRUE(bar->Text().startsWith("5 finished, 0 failed, 0 skipped in ")) << bar->Text().toStdString();

    // At the smallest size the longest summary still reads whole, beside the filter and the folder button.
    window->resize(window->minimumSize());
    bar->ShowSummary("1118 finished, 1002 failed, 1000 skipped, 1000 stopped in 59 min 59 s", true, true);
    QTest::qWait(0);
    const QLabel* line = bar->Line();
    const bool oneLine = line->fontMetrics().horizontalAdvance(line->text()) <= line->width();
    EXPECT_TRUE(oneLine || (line->wordWrap() && line->heightForWidth(line->width()) <= line->height()));
    EXPECT_TRUE(window->rect().contains(bar->geometry()));
    for (int id : {CPaginorDlg::FileList, CPaginorDlg::OutputFolderLabel, CPaginorDlg::SaveBesideRadio})
        EXPECT_FALSE(bar->geometry().intersects(window->Control(id)->geometry())) << id;
}

// A failure's whole reason with the keyboard alone: Enter or F2 on the
// failed row, or the menu key's "Why did this fail?"; the box it opens
// reads and copies with the keys, and Escape closes it.
TEST_F(BatchEndTest, FailureReasonIsReadAndCopiedWithTheKeyboard)
{
    OpenWindow();
    AddBooks({"good.mobi", "bad.mobi"});
    const QString deep = folder.filePath("a-rather-long-folder-name/and-another-one-below-it/and-a-third");
    engine->failing = {"bad.mobi"};
    engine->failureText = "cannot write '" + deep.toStdString() + "': No space left on device";
    RunAll();
    ASSERT_EQ(List().Text(1, CMyListCtrl::StatusColumn), "Failed: cannot write '" + deep + "'");

    const QString want = "Why 'bad.mobi' failed\nBook: " + folder.filePath("books/bad.mobi") +
                         "\nWhy it failed: cannot write '" + deep + "': No space left on device";
    List().setFocus();
    List().setCurrentCell(1, CMyListCtrl::FileColumn);
    QTest::keyClick(&List(), Qt::Key_Return);
    QTest::keyClick(&List(), Qt::Key_F2);
    ASSERT_EQ(prompts->details, (std::vector<QString>{want, want}));
    // Enter on a finished row says nothing of a failure.
    OpenedUrls opened;
    List().setCurrentCell(0, CMyListCtrl::FileColumn);
    QTest::keyClick(&List(), Qt::Key_Enter);
    EXPECT_EQ(prompts->details.size(), 2u);

    // The row's menu, also on the menu key.
    std::unique_ptr<QMenu> menu(window->RowMenu(1));
    EXPECT_EQ(ActionTexts(*menu), QStringList({"&Why did this fail?", "Open o&utput folder", "&About Paginor",
                                               "Books at &once...", "&Time limit...", "&Memory limit...",
                                               "EPUB &version"}));
    ActionNamed(*menu, "&Why did this fail?")->trigger();
    EXPECT_EQ(prompts->details.size(), 3u);

    // The box: the text has the focus, Alt+C copies it whole, Ctrl+A and Ctrl+C copy what is selected.
    CFailureDetailsDlg box("Why 'bad.mobi' failed", prompts->details[0].section('\n', 1));
    box.show();
    box.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &box; }));
    EXPECT_EQ(QApplication::focusWidget(), box.DetailsBox());
    EXPECT_TRUE(box.DetailsBox()->isReadOnly());
    QApplication::clipboard()->clear();
    QTest::keyClick(&box, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return QApplication::clipboard()->text() == want; }))
        << QApplication::clipboard()->text().toStdString();
    QTest::keyClick(box.DetailsBox(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box.DetailsBox(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), want.section('\n', 1));
    QTest::keyClick(box.DetailsBox(), Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
    EXPECT_TRUE(window->isVisible());
}

// The disk fills after two books: one question, whatever the answer; the
// books still to come neither fail one by one nor run into the full disk.
TEST_F(BatchEndTest, FullOutputDiskMidBatchIsAskedAboutOnce)
{
    struct Case {
        const char* name;
        CUserPrompts::OutputFaultAnswer answer;
        QStringList statuses;
        QString summaryStart;
        std::size_t converted;
    };
    const QString refused = "cannot write '" + OutFolder() + "'";
    const QString skipped = "Skipped: " + refused;
    for (const Case& c : std::vector<Case>{
             {"retry", CUserPrompts::FaultRetry, QStringList(6, "Finished"), "6 finished, 0 failed, 0 skipped", 6},
             {"skip the rest",
              CUserPrompts::FaultSkipRest,
              {"Finished", "Finished", "Failed: " + refused, skipped, skipped, skipped},
              "2 finished, 1 failed, 3 skipped",
              3},
             {"stop",
              CUserPrompts::FaultStop,
              {"Finished", "Finished", "Failed: " + refused, "Stopped", "Stopped", "Stopped"},
              "2 finished, 1 failed, 0 skipped, 3 stopped",
              3}}) {
        SCOPED_TRACE(c.name);
        OpenWindow();
        AddBooks({"1.mobi", "2.mobi", "3.mobi", "4.mobi", "5.mobi", "6.mobi"});
        engine->fillAfter = 2;
        prompts->faultAnswers = {c.answer};
        QString rowAtQuestion;
        prompts->onBox = [&](const QString& text) {
            if (!text.startsWith("Paginor cannot write into the folder"))
                return;
            rowAtQuestion = List().Text(2, CMyListCtrl::StatusColumn);
            if (c.answer == CUserPrompts::FaultRetry)
                engine->diskFull = false;     // the user freed some space
        };
        RunAll();

        ASSERT_EQ(prompts->questions.size(), 1u);
        EXPECT_EQ(prompts->questions[0], "Paginor cannot write into the folder '" + OutFolder() +
                                             "':\nNo space left on device.\n\nFree some space there or make it "
                                             "writable, then choose Retry. Choose Skip the rest to leave the books "
                                             "still to come unconverted, or Stop to end the batch.");
        EXPECT_EQ(rowAtQuestion, "Waiting for your answer");
        EXPECT_EQ(Column(List(), CMyListCtrl::StatusColumn), c.statuses);
        EXPECT_EQ(engine->Converted().size(), c.converted);
        EXPECT_TRUE(window->SummaryBar()->Text().startsWith(c.summaryStart)) << window->SummaryBar()->Text().toStdString();
        const std::vector<QString> stopped{"The converting stopped.\nPaginor cannot write into '" + OutFolder() +
                                           "': No space left on device."};
        EXPECT_EQ(prompts->messages, c.answer == CUserPrompts::FaultStop ? stopped : std::vector<QString>{});
        DestroyWindow();
        prompts = std::make_shared<ScriptedPrompts>();
        ClearSettings();
    }
}

// "Are you sure that you want to stop?" holds new books back while it is
// open; the books under way finish behind it. No: the rest follow. Yes:
// they stop.
TEST_F(BatchEndTest, StopQuestionHoldsNewBooksBack)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "yes" : "no");
        QSettings(QStringLiteral("Quillmark"), QStringLiteral("paginor")).setValue(QStringLiteral("BooksAtOnce"), 2);
        OpenWindow();
        AddBooks({"a.mobi", "b.mobi", "c.mobi", "d.mobi"});
        engine->HoldEvery();
        Edit()->setText(OutFolder());
        window->OnConvertAll();
        ASSERT_TRUE(WaitFor([&] { return engine->Converted().size() == 2 && engine->IsWaitingHeld(); }));

        QStringList atQuestion;
        bool paused = false;
        prompts->onBox = [&](const QString& text) {
            if (text != "Are you sure that you want to stop?")
                return;
            engine->Release();     // the books under way end while the question is open
            paused = WaitFor([&] { return window->Engine().PausedWorkers() == 2; });
            WaitFor([&] { return Column(List(), CMyListCtrl::StatusColumn).count("Finished") == 2; });
            atQuestion = Column(List(), CMyListCtrl::StatusColumn);
        };
        prompts->answers = {stop};
        window->OnStop();
        ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));

        EXPECT_TRUE(paused);
        EXPECT_EQ(atQuestion, QStringList({"Finished", "Finished", "", ""}));
        EXPECT_EQ(Column(List(), CMyListCtrl::StatusColumn), stop ? QStringList({"Finished", "Finished", "Stopped", "Stopped"})
                                         : QStringList(4, "Finished"));
        EXPECT_EQ(engine->Converted().size(), stop ? 2u : 4u);
        DestroyWindow();
        prompts = std::make_shared<ScriptedPrompts>();
        ClearSettings();
    }
}

// A finished row opens its EPUB (double click, Enter, "Open EPUB") and its
// folder; "Open output folder" opens the batch's folder. A kept EPUB opens
// too; one that is gone meanwhile is said to be gone.
TEST_F(BatchEndTest, RowsOpenTheirEpubAndFolder)
{
    OpenWindow();
    AddBooks({"a.mobi", "kept.mobi"});
    const QString kept = OldEpub("kept.epub");
    engine->writeDestinations = true;
    RunAll();
    const QString epub = OutFolder() + "/a.epub";
    ASSERT_EQ(Column(List(), CMyListCtrl::StatusColumn), QStringList({"Finished", "Skipped (kept the existing EPUB)"}));

    OpenedUrls opened;
    const QRect cell = List().visualItemRect(List().item(0, CMyListCtrl::PathColumn));
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    List().setFocus();
    List().setCurrentCell(0, CMyListCtrl::FileColumn);
    QTest::keyClick(&List(), Qt::Key_Return);
    std::unique_ptr<QMenu> menu(window->RowMenu(0));
    EXPECT_EQ(ActionTexts(*menu), QStringList({"&Open EPUB", "Show in &folder", "Open o&utput folder",
                                               "&About Paginor", "Books at &once...", "&Time limit...", "&Memory limit...",
                                               "EPUB &version"}));
    EXPECT_EQ(menu->defaultAction(), ActionNamed(*menu, "&Open EPUB"));
    ActionNamed(*menu, "Show in &folder")->trigger();
    std::unique_ptr<QMenu> keptMenu(window->RowMenu(1));
    ActionNamed(*keptMenu, "&Open EPUB")->trigger();
    QTest::mouseClick(window->SummaryBar()->OpenFolder(), Qt::LeftButton);
    EXPECT_EQ(opened.paths, QStringList({epub, epub, OutFolder(), kept, OutFolder()}));
    EXPECT_TRUE(prompts->messages.empty());

    QFile::remove(epub);
    window->OpenRowEpub(0);
    EXPECT_EQ(prompts->messages, std::vector<QString>{"'" + epub + "' is no longer there."});
    // A row without an EPUB has no "Open EPUB"; outside any row, the window's entries.
    std::unique_ptr<QMenu> none(window->RowMenu(-1));
    EXPECT_EQ(ActionTexts(*none), QStringList({"Open o&utput folder", "&About Paginor", "Books at &once...", "&Time limit...", "&Memory limit...",
                                               "EPUB &version"}));
}

// The output choice and the folder books came from are kept; a drop and
// the command line set that folder as "Add File(s)" and "Add Folder" do.
TEST_F(BatchEndTest, OutputChoiceAndBooksFolderComeBack)
{
    OpenWindow();
    QTest::mouseClick(window->Control(CPaginorDlg::SaveBesideRadio), Qt::LeftButton);
    MakeFile("shelf/a.mobi");
    EXPECT_TRUE(DropOnto(List().viewport(), {folder.filePath("shelf")}));
    EXPECT_EQ(window->BooksFolder(), folder.filePath("shelf"));
    DestroyWindow();

    OpenWindow();
    EXPECT_TRUE(static_cast<QRadioButton*>(window->Control(CPaginorDlg::SaveBesideRadio))->isChecked());
    EXPECT_FALSE(static_cast<QRadioButton*>(window->Control(CPaginorDlg::CustomizeRadio))->isChecked());
    EXPECT_TRUE(window->Engine().saveBesideSource);
    EXPECT_FALSE(Edit()->isEnabled());
    EXPECT_FALSE(window->Control(CPaginorDlg::BrowseButton)->isEnabled());
    window->OnAddFolder();
    EXPECT_EQ(prompts->startFolders.back(), folder.filePath("shelf"));

    // A book named on the command line: its folder.
    CPaginorApp::OpenArguments(*window, {"paginor", MakeFile("other/b.mobi")});
    ASSERT_TRUE(WaitFor([&] { return List().rowCount() == 1; }));
    EXPECT_EQ(window->BooksFolder(), folder.filePath("other"));
    QTest::mouseClick(window->Control(CPaginorDlg::CustomizeRadio), Qt::LeftButton);
    DestroyWindow();
    QSettings store(QStringLiteral("Quillmark"), QStringLiteral("paginor"));
    EXPECT_EQ(store.value(QStringLiteral("SaveBesideSource")).toInt(), 0);
    EXPECT_EQ(store.value(QStringLiteral("BooksFolder")).toString(), folder.filePath("other"));
}

// During a batch a drop adds its books at the end for the next batch, and
// the line under the list says what became of it; the running batch and
// its rows are untouched. Help stays at hand.
TEST_F(BatchEndTest, DropAndHelpDuringABatch)
{
    OpenWindow();
    AddBooks({"a.mobi", "b.mobi"});
    engine->Hold(0);
    Edit()->setText(OutFolder());
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return engine->IsWaitingHeld(); }));

    EXPECT_TRUE(DropOnto(List().viewport(), {MakeFile("later/c.mobi"), MakeFile("later/d.mobi"),
                                              MakeFile("later/notes.txt")}));
    EXPECT_EQ(List().rowCount(), 4);
    EXPECT_EQ(window->SummaryBar()->Text(),
              "2 books added to the end of the list for the next batch. 'notes.txt' is not a MOBI book.");
    EXPECT_TRUE(DropOnto(List().viewport(), {folder.filePath("later/c.mobi")}));
    EXPECT_EQ(window->SummaryBar()->Text(), "'c.mobi' is already in the list.");
    EXPECT_TRUE(prompts->messages.empty());

    EXPECT_TRUE(window->Control(CPaginorDlg::HelpButton)->isEnabled());
    ASSERT_TRUE(Activate());
    QTest::keyClick(window.get(), Qt::Key_F1);
    EXPECT_EQ(prompts->opened.size(), 1u);

    engine->Release();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    EXPECT_EQ(Column(List(), CMyListCtrl::StatusColumn), QStringList({"Finished", "Finished", "", ""}));
    EXPECT_EQ(engine->Converted().size(), 2u);
}

// The box names the missing folder and offers to make it.
TEST_F(BatchEndTest, MissingOutputFolderIsNamedAndMade)
{
    OpenWindow();
    AddBooks({"a.mobi"});
    const QString missing = folder.filePath("new/EPUB");
    Edit()->setText(missing);
    window->OnConvertAll();     // No
    EXPECT_EQ(prompts->questions,
              std::vector<QString>{"The output folder doesn't exist.\n" + missing + "\nDo you want to create it?"});
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(engine->runState.load(), New);

    prompts->answers = {true};
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    EXPECT_TRUE(QFileInfo(missing).isDir());
    EXPECT_EQ(Column(List(), CMyListCtrl::StatusColumn), QStringList({"Finished"}));

    // A file in its place, or no folder named: nothing to make.
    const QString file = MakeFile("plain");
    for (const QString& typed : {file, QString()}) {
        prompts->messages.clear();
        Edit()->setText(typed);
        window->OnConvertAll();
        EXPECT_EQ(prompts->messages, std::vector<QString>{typed.isEmpty()
                                                              ? "The output folder doesn't exist.\nPlease choose an "
                                                                "output folder."
                                                              : "The output folder doesn't exist.\n'" + file +
                                                                    "' is a file, not a folder."});
    }
    EXPECT_EQ(prompts->questions.size(), 2u);
}

TEST_F(BatchEndTest, RemoveAllAsksFirstWhenRowsHoldResults)
{
    OpenWindow();
    AddBooks({"a.mobi", "b.mobi"});
    window->OnRemoveAll();     // nothing converted yet: no question
    EXPECT_TRUE(prompts->questions.empty());
    EXPECT_EQ(List().rowCount(), 0);

    AddBooks({"a.mobi", "b.mobi"});
    RunAll();
    window->OnRemoveAll();     // No
    EXPECT_EQ(prompts->questions,
              std::vector<QString>{"Remove all 2 books from the list, with what their conversion showed?"});
    EXPECT_EQ(List().rowCount(), 2);
    prompts->answers = {true};
    window->OnRemoveAll();
    EXPECT_EQ(List().rowCount(), 0);
    EXPECT_EQ(window->SummaryBar()->Text(), "");
}

// Enter and Space press the focused button; Escape never ends the window;
// every button has a mnemonic, none shared by two buttons shown together.
TEST_F(BatchEndTest, KeysDoWhatTheySay)
{
    OpenWindow();
    AddBooks({"a.mobi"});
    Edit()->setText(OutFolder());
    ASSERT_TRUE(Activate());

    std::map<QString, QString> keys;     // key sequence -> the button's name
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->parentWidget() != window.get() && button->parentWidget() != window->SummaryBar())
            continue;     // the list's own corner button, the panel's
        const QString name = button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
        EXPECT_FALSE(button->shortcut().isEmpty()) << name.toStdString();
        const QString key = button->shortcut().toString();
        // " Convert All" and " Stop" are never shown together, nor are the two convert buttons and the bar.
        EXPECT_EQ(keys.count(key), 0u) << key.toStdString() << ": " << name.toStdString() << " and "
                                       << keys[key].toStdString();
        keys[key] = name;
    }
    EXPECT_GE(keys.size(), 13u);

    // Enter on "Browse..." opens the folder dialog; Escape on the window does nothing.
    QWidget* browse = window->Control(CPaginorDlg::BrowseButton);
    browse->setFocus();
    QTest::keyClick(browse, Qt::Key_Return);
    EXPECT_EQ(prompts->dialogTitles, std::vector<QString>{"Select a folder"});
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());

    // Enter on a focused " Convert All" converts.
    QWidget* convertAll = window->Control(CPaginorDlg::ConvertAllButton);
    convertAll->setFocus();
    QTest::keyClick(convertAll, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    EXPECT_EQ(Column(List(), CMyListCtrl::StatusColumn), QStringList({"Finished"}));
    // Alt+C, its mnemonic, converts again.
    QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return engine->Converted().size() == 2 && BatchEnded(); }));
}

// A window restored right at the bottom of the screen: its client area
// fitted, its frame would not. It opens with the frame on the screen.
TEST_F(BatchEndTest, RestoredWindowFitsWithItsFrame)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        QSettings store(QStringLiteral("Quillmark"), QStringLiteral("paginor"));
        store.setValue(QStringLiteral("Left"), 100);
        store.setValue(QStringLiteral("Top"), screen.bottom() + 1 - 650);
        store.setValue(QStringLiteral("Right"), 950);
        store.setValue(QStringLiteral("Bottom"), screen.bottom() + 1);
    }
    OpenWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->frameGeometry().bottom();
    EXPECT_EQ(window->size(), QSize(850, 650));
    EXPECT_EQ(window->frameGeometry().left(), 100);
}

// No flicker: a skipped row never shows "Converting...", the columns keep
// their widths whatever the status, and maximised the output controls stay
// under the list.
TEST_F(BatchEndTest, RowsAndControlsStayPut)
{
    OpenWindow();
    AddBooks({"a.mobi", "b.mobi", "c.mobi"});
    OldEpub("a.epub");
    OldEpub("b.epub");
    engine->failing = {"c.mobi"};
    engine->failureText = "cannot write '" + folder.filePath(QString(300, 'x')).toStdString() + "': Read-only file system";
    std::vector<int> widths;
    for (int column = 0; column < 4; ++column)
        widths.push_back(List().columnWidth(column));
    // Every text the skipped rows are given, as it is given.
    QStringList shownForSkipped;
    QObject::connect(&List(), &QTableWidget::itemChanged, window.get(), [&](QTableWidgetItem* item) {
        if (item->column() == CMyListCtrl::StatusColumn && item->row() < 2)
            shownForSkipped << item->text();
    });
    prompts->replaceAnswers = {CUserPrompts::ReplaceNoToAll};
    RunAll();
    EXPECT_FALSE(shownForSkipped.contains("Converting...")) << shownForSkipped.join('|').toStdString();
    EXPECT_EQ(Column(List(), CMyListCtrl::StatusColumn).mid(0, 2), QStringList(2, "Skipped (kept the existing EPUB)"));
    EXPECT_TRUE(List().Text(2, CMyListCtrl::StatusColumn).startsWith("Failed: cannot write"));
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(List().columnWidth(column), widths[column]) << column;

    window->setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(WaitFor([&] { return window->width() > 1200; }));
    const QRect list = List().geometry();
    for (int id : {CPaginorDlg::OutputFolderLabel, CPaginorDlg::SaveBesideRadio, CPaginorDlg::CustomizeRadio,
                   CPaginorDlg::OutputFolderEdit, CPaginorDlg::BrowseButton, CPaginorDlg::ConvertSelectedButton,
                   CPaginorDlg::ConvertAllButton}) {
        const QRect control = window->Control(id)->geometry();
        EXPECT_GE(control.left(), list.left()) << id;
        EXPECT_LE(control.right(), list.right()) << id;
        EXPECT_GT(control.top(), list.bottom()) << id;
    }
}

#include "BatchEndTest.moc"
