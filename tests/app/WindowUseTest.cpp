// The window as a user drives it: the typed output folder, same-named
// books, the bar over a long batch, the keyboard, placement on the
// screens, books from the command line, answers for a whole batch, and
// texts that show whole.
#include "AppTestSupport.h"

#include "app/AboutDlg.h"
#include "app/MyListCtrl.h"
#include "app/PaginorApp.h"
#include "app/SkinButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QHelpEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolTip>

namespace {

// A file that cannot be opened gives "<missing>", so a comparison with "old" or "new" fails with a
// telling text instead of an empty one.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Adds to WindowTest the shortcuts these tests share. They reach the controls by id and start
// batches through the window's own handlers, with the engine and the prompts set up beforehand.
class WindowUseTest : public WindowTest {
protected:
    // The cast is unchecked: the id has to belong to a line edit.
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(window->Control(CPaginorDlg::OutputFolderEdit)); }
    QProgressBar* Bar() const { return static_cast<QProgressBar*>(window->Control(CPaginorDlg::ProgressBar)); }
    // The batch's last report handled: its summary and output folder are set.
    bool BatchEnded() const
    {
        // All three have to hold, because a worker that has stopped does not yet mean that the
        // window has handled its last report. The condition also holds for an idle window, so wait
        // for it only after starting a batch.
        return !engine->IsWorkerRunning() && !window->IsConvertingMode() && !window->Logic().IsBusy();
    }
    bool Activate()
    {
        // QApplication::focusWidget() is null while no window of the application is active, so
        // tests that look at the focus or send shortcuts call this first and stop if it fails.
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }
    // The relative path may name subfolders, which is how two books get the same file name.
    QString Book(const QString& relativePath) { return MakeFile(QStringLiteral("books/") + relativePath); }
    void AddBook(const QString& relativePath)
    {
        // The book goes straight into the list, without a file dialog, so prompts->dialogTitles
        // stays empty.
        const QString path = Book(relativePath);
        window->AddSource(path, QFileInfo(path).fileName());
    }
    QString OldEpub(const QString& name)
    {
        const QString path = OutFolder() + "/" + name;
        QFile file(path);
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to
        // return a path. The file closes on return, so its three bytes are on disk before a batch
        // looks for them.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("old") == 3);
        return path;
    }
};

} // namespace

TEST_F(WindowUseTest, TypedFolderIsTakenOverWhenTheTypingEnds)
{
    OpenWindow();
    ASSERT_TRUE(Activate());
    const QString typed = folder.filePath("typed");

    // Typed, then a click on "Add Folder" (cancelled): the box keeps the typed folder.
    Edit()->setFocus();
    // Without the selection the typed keys would be added to the text already there.
    Edit()->selectAll();
    QTest::keyClicks(Edit(), typed);
    // One click does two things here: it ends the typing and opens the folder dialog. The typed
    // text must survive both.
    QTest::mouseClick(window->Control(CPaginorDlg::AddFolderButton), Qt::LeftButton);
    EXPECT_EQ(window->OutputFolderText(), typed);
    EXPECT_EQ(Edit()->text(), typed);

    // Typed, then "Browse..." cancelled.
    Edit()->setFocus();
    Edit()->selectAll();
    // The added "2" makes this folder differ from the first one, so a value left over from the
    // step above cannot pass.
    QTest::keyClicks(Edit(), typed + "2");
    QTest::mouseClick(window->Control(CPaginorDlg::BrowseButton), Qt::LeftButton);
    EXPECT_EQ(window->OutputFolderText(), typed + "2");
    EXPECT_EQ(Edit()->text(), typed + "2");
    // Two titles prove that both clicks did open a dialog, so the checks above were not met by
    // buttons that did nothing.
    EXPECT_EQ(prompts->dialogTitles, (std::vector<QString>{"Select a folder", "Select a folder"}));

    // A leading "~" is the home folder; Return ends the typing too.
    struct Case {
        QString typed, want;
    };
    // A relative folder is taken from the home folder and shown whole.
    for (const Case& c : std::vector<Case>{{"~/Books", QDir::homePath() + "/Books"},
                                           {"~", QDir::homePath()},
                                           {"relout", QDir::homePath() + "/relout"},
                                           {"a/../b/", QDir::homePath() + "/b"},
                                           {"/srv/~x", "/srv/~x"}}) {
        // For "a/../b/" the home folder goes in front, "a/.." cancels out and the last slash is
        // dropped, which leaves home + "/b". In "/srv/~x" the "~" does not lead, so the text stays
        // as typed.
        Edit()->setFocus();
        Edit()->selectAll();
        QTest::keyClicks(Edit(), c.typed);
        // Return ends the typing while the focus stays in the box, the other way to end it besides
        // moving the focus away.
        QTest::keyClick(Edit(), Qt::Key_Return);
        EXPECT_EQ(window->OutputFolderText(), c.want) << c.typed.toStdString();
        EXPECT_EQ(Edit()->text(), c.want) << c.typed.toStdString();
    }
    DestroyWindow();
    // Read only after the window is gone, so that whatever it stores on closing is there. The
    // value is that of the last case, as each case replaced the one before.
    EXPECT_EQ(QSettings("Quillmark", "paginor").value("OutputPath").toString(), "/srv/~x");
}

TEST_F(WindowUseTest, SameNamedBooksFromTwoFoldersGiveTwoEpubs)
{
    OpenWindow();
    // The engine has to leave real files behind: both the folder listing and the questions of the
    // second run depend on them.
    engine->writeDestinations = true;
    AddBook("one/picture-book.mobi");
    AddBook("two/picture-book.mobi");
    // The upper-case extension must not hide the clash: all three books would become
    // picture-book.epub.
    AddBook("three/picture-book.MOBI");
    // Unlike typing, setText() emits no editingFinished, so the EPUBs landing in this folder show
    // that a batch uses the box's text without it.
    static_cast<QLineEdit*>(window->Control(CPaginorDlg::OutputFolderEdit))->setText(OutFolder());
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));

    // A clash inside one batch is settled by numbering the names, not by asking the user.
    EXPECT_TRUE(prompts->questions.empty());
    EXPECT_EQ(Column(*window->List(), CMyListCtrl::StatusColumn), QStringList({"Finished", "Finished", "Finished"}));
    // Sorted by name, "picture-book (2)" comes before "picture-book.epub" because a space sorts
    // before a dot.
    EXPECT_EQ(QDir(OutFolder()).entryList(QDir::Files, QDir::Name),
              QStringList({"picture-book (2).epub", "picture-book (3).epub", "picture-book.epub"}));

    // The next run of the same batch asks about each of the three, by its own name.
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    const QString out = OutFolder() + "/";
    const QString ask = QStringLiteral("' already exists.\nDo you want to replace it?");
    // The questions come in row order, and each row gets the same name as in the first run. The
    // second book is again "(2)", although that file now exists; it does not move on to "(4)".
    EXPECT_EQ(prompts->questions, (std::vector<QString>{"'" + out + "picture-book.epub" + ask,
                                                        "'" + out + "picture-book (2).epub" + ask,
                                                        "'" + out + "picture-book (3).epub" + ask}));
    EXPECT_EQ(Column(*window->List(), CMyListCtrl::StatusColumn), QStringList(3, "Skipped (kept the existing EPUB)"));
}

// 120 books: the bar stands at the books done, exactly, the count shows in
// the bar and the title, and the list keeps the running row in view until
// the user scrolls it away.
TEST_F(WindowUseTest, LongBatchShowsTheBooksDoneAndFollowsTheRunningRow)
{
    OpenWindow();
    const int books = 120;
    for (int book = 1; book <= books; ++book)
        AddBook(QStringLiteral("b%1.mobi").arg(book, 3, 10, QLatin1Char('0')));
    // The names count from 1 and the rows from 0, so b004.mobi is row 3 and b050.mobi is row 49.
    engine->failing = {"b004.mobi", "b050.mobi"};      // a failed book counts as done too
    CMyListCtrl* list = window->List();
    // What the window showed right after one book ended. The values are copied at that moment and
    // compared after the batch, when the live controls have moved on.
    struct Seen {
        int done, bar, maximum;
        QString text, title;
    };
    std::vector<Seen> seen;
    int runningShown = 0, runningHidden = 0, scrolledAt = -1;
    // The handler writes to the locals above by reference, so no report may arrive after the test
    // body has returned. Waiting for BatchEnded() below keeps to that.
    QObject::connect(window.get(), &CPaginorDlg::EngineEventHandled, window.get(), [&](int event, int index, int value) {
        if (event != ItemState)
            return;
        // Each book ends in one of these two states, so the batch yields one entry per book, 120
        // in all, the two failed ones included.
        if (value == Finished || value == Failed)
            seen.push_back({window->Progress().Done(), Bar()->value(), Bar()->maximum(), Bar()->text(),
                            window->windowTitle()});
        if (value != Converting)
            return;
        // Until book 90 starts the running row is in view; then the user scrolls to the top and it stays there.
        if (index < 90) {
            runningShown += list->IsRowVisible(index) ? 1 : 0;
        } else {
            // The scroll is done once, at the first row from 90 on. Repeating it for each row
            // would hide a list that jumps back to the running row.
            if (scrolledAt < 0) {
                list->verticalScrollBar()->setValue(0);
                scrolledAt = index;
            }
            // Counts only if the running row is out of view and the bar still stands at the top:
            // rows 90 to 119, 30 in all.
            runningHidden += !list->IsRowVisible(index) && list->verticalScrollBar()->value() == 0 ? 1 : 0;
        }
    });
    Edit()->setText(OutFolder());
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));

    // ASSERT, because fixed entries such as seen[59] are read below.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(books));
    for (std::size_t k = 0; k < seen.size(); ++k) {
        const int done = static_cast<int>(k) + 1;
        EXPECT_EQ(seen[k].done, done);
        // Multiplying crosswise compares bar / maximum with done / 120 without a division. With a
        // maximum of 100, book 1 would need 100 = bar * 120, which no whole number meets; with a
        // maximum of 120, bar = 1 fits.
        EXPECT_EQ(seen[k].bar * books, seen[k].maximum * done) << done;     // no book lost to rounding
        EXPECT_EQ(seen[k].text, QStringLiteral("%1 of 120").arg(done));
        EXPECT_EQ(seen[k].title, QStringLiteral("Paginor - %1 of 120").arg(done));
    }
    EXPECT_EQ(seen[59].bar * 2, seen[59].maximum);     // half the books, half the bar
    EXPECT_EQ(seen[39].bar * 3, seen[39].maximum);     // 40 of 120: a third, not 78%
    EXPECT_EQ(runningShown, 90);
    EXPECT_EQ(scrolledAt, 90);
    EXPECT_EQ(runningHidden, books - 90);
    EXPECT_EQ(window->windowTitle(), "Paginor");
}

TEST_F(WindowUseTest, TabVisitsEachControlOnceAndTheListTakesTheArrowKeys)
{
    OpenWindow();
    for (const char* name : {"a.mobi", "b.mobi", "c.mobi"})
        AddBook(name);
    ASSERT_TRUE(Activate());
    CMyListCtrl* list = window->List();
    EXPECT_EQ(QApplication::focusWidget(), list);     // the list has the focus at start

    std::vector<QWidget*> visited;
    window->Control(CPaginorDlg::AddFilesButton)->setFocus();
    // Twelve stops are expected. The limit of 16 ends the loop even if Tab never comes back to the
    // first control, and leaves room for surplus stops to show up in the comparison.
    for (int press = 0; press < 16; ++press) {
        QWidget* current = QApplication::focusWidget();
        if (!visited.empty() && current == visited.front())
            break;
        visited.push_back(current);
        QTest::keyClick(current, Qt::Key_Tab);
    }
    // The whole sequence is compared, so a control that is skipped, visited twice or out of order
    // fails. Of the two radio buttons only the chosen one appears.
    std::vector<QWidget*> want;
    for (int id : {CPaginorDlg::AddFilesButton, CPaginorDlg::AddFolderButton, CPaginorDlg::RemoveSelectedButton,
                   CPaginorDlg::RemoveAllButton, CPaginorDlg::HelpButton, CPaginorDlg::FileList,
                   CPaginorDlg::CustomizeRadio, CPaginorDlg::OutputFolderEdit, CPaginorDlg::BrowseButton,
                   CPaginorDlg::ConvertSelectedButton, CPaginorDlg::ConvertAllButton, CPaginorDlg::HomeLink})
        want.push_back(window->Control(id));
    EXPECT_EQ(visited, want);

    // The two radio buttons are one stop, the chosen one, both ways round.
    QWidget* saveBeside = window->Control(CPaginorDlg::SaveBesideRadio);
    QTest::mouseClick(saveBeside, Qt::LeftButton);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), saveBeside);
    QTest::keyClick(saveBeside, Qt::Key_Tab);     // the output box is disabled now
    // "Browse..." is passed over along with the output box, so the next stop is the convert
    // button.
    EXPECT_EQ(QApplication::focusWidget(), window->Control(CPaginorDlg::ConvertSelectedButton));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), saveBeside);
    // Chosen again so that the output box can take the focus in the checks further down.
    QTest::mouseClick(window->Control(CPaginorDlg::CustomizeRadio), Qt::LeftButton);

    // In the list: arrows move between rows, Space checks and clears, Delete removes the checked rows.
    list->setFocus();
    // A known starting row: one Down leads to row 1, the next to row 2.
    list->setCurrentCell(0, CMyListCtrl::FileColumn);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(list->IsChecked(1));
    QTest::keyClick(list, Qt::Key_Down);
    // Two presses on row 2 check it and clear it again, so b.mobi is the only checked row when
    // Delete comes.
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(list->IsChecked(2));
    // A Qt table by default uses Tab to move between its cells; here it has to leave the list.
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), list);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QStringList files;
    for (int row = 0; row < list->rowCount(); ++row)
        files << list->Text(row, CMyListCtrl::FileColumn);
    EXPECT_EQ(files, QStringList({"a.mobi", "c.mobi"}));

    // Delete in the output box edits the text; Ctrl+O is "Add File(s)".
    list->SetChecked(0, true);
    Edit()->setFocus();
    Edit()->setText("/abc");
    // Delete takes the character after the cursor, so from position 0 "/abc" becomes "abc".
    Edit()->setCursorPosition(0);
    QTest::keyClick(Edit(), Qt::Key_Delete);
    EXPECT_EQ(Edit()->text(), "abc");
    EXPECT_EQ(list->rowCount(), 2);
    // The file that the dialog will hand back. The key goes to the output box, so the shortcut has
    // to work wherever the focus is.
    prompts->files = {Book("d.mobi")};
    QTest::keyClick(Edit(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(prompts->dialogTitles, std::vector<QString>{"Select Files"});
    EXPECT_EQ(list->rowCount(), 3);

    // A space on a focused button presses it.
    QWidget* removeAll = window->Control(CPaginorDlg::RemoveAllButton);
    removeAll->setFocus();
    QTest::keyClick(removeAll, Qt::Key_Space);
    EXPECT_EQ(list->rowCount(), 0);
}

TEST_F(WindowUseTest, KeysDoNothingWhileABatchRunsAndTheFocusFollowsStop)
{
    OpenWindow();
    AddBook("a.mobi");
    AddBook("b.mobi");
    // The checked row gives "Convert Selected" something to do, and would be the one to vanish if
    // Delete worked during the batch.
    window->List()->SetChecked(1, true);
    Edit()->setText(OutFolder());
    ASSERT_TRUE(Activate());
    // Keeps the batch running until Release(), so the keys below surely arrive in the middle of
    // it.
    engine->Hold(0);
    // Started from the keyboard: the focus moves to " Stop" and comes back to " Convert All".
    QWidget* convertSelected = window->Control(CPaginorDlg::ConvertSelectedButton);
    convertSelected->setFocus();
    QTest::keyClick(convertSelected, Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return engine->IsWaitingHeld(); }));
    EXPECT_EQ(QApplication::focusWidget(), window->Control(CPaginorDlg::StopButton));
    window->List()->setFocus();
    QTest::keyClick(window->List(), Qt::Key_Delete);
    QTest::keyClick(window->List(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(window->List()->rowCount(), 2);
    EXPECT_TRUE(prompts->dialogTitles.empty());
    // The focus was moved to the list for the key presses; it returns to Stop so that the end of
    // the batch finds it there.
    window->Control(CPaginorDlg::StopButton)->setFocus();
    engine->Release();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    // Back on the button that started the batch, so Space does not convert every row.
    EXPECT_EQ(QApplication::focusWidget(), convertSelected);
}

TEST_F(WindowUseTest, SavedPlacementOffEveryScreenOpensOnScreen)
{
    {
        // The inner block destroys the QSettings object, which writes its values out, before the
        // window opens and reads them.
        QSettings store("Quillmark", "paginor");
        store.setValue("Left", 6000);
        store.setValue("Top", 200);
        store.setValue("Right", 6900);
        store.setValue("Bottom", 900);
    }
    CPaginorDlg& dlg = OpenWindow();
    // Right and Bottom are edges, not sizes: 6900 - 6000 = 900 wide and 900 - 200 = 700 high. The
    // move must leave the size alone.
    EXPECT_EQ(dlg.size(), QSize(900, 700));
    // Moved onto the side screen (1280..2304 x 0..768), the nearest one, with its frame.
    EXPECT_TRUE(QRect(1280, 0, 1024, 768).contains(dlg.frameGeometry())) << dlg.frameGeometry().top();
    // The window goes before the settings are cleared, so nothing it stores on closing can reach
    // the second case.
    DestroyWindow();

    // Only 10 x 9 pixels on the main screen: moved wholly onto it.
    ClearSettings();
    {
        QSettings store("Quillmark", "paginor");
        // The main screen ends at 1280 x 1024, which leaves 1280 - 1270 = 10 by 1024 - 1015 = 9
        // pixels. The side screen reaches down only to 768 and so shows nothing of the window.
        store.setValue("Left", 1270);
        store.setValue("Top", 1015);
        store.setValue("Right", 1270 + 900);
        store.setValue("Bottom", 1015 + 700);
    }
    CPaginorDlg& again = OpenWindow();
    EXPECT_EQ(again.size(), QSize(900, 700));
    EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(again.frameGeometry()));
}

TEST_F(WindowUseTest, ArgumentsFillTheListAsAddFilesAndAddFolderDo)
{
    OpenWindow();
    const QString single = Book("single.mobi");
    // Of these four files only the two directly in the folder with the book extension are taken,
    // in either case of letters; the text file and the book in the subfolder are not.
    Book("shelf/a.mobi");
    Book("shelf/b.MOBI");
    Book("shelf/notes.txt");
    Book("shelf/sub/c.mobi");
    // The first argument is the program's name and is passed over. The single book is given twice
    // and the last path does not exist, to draw one message each.
    CPaginorApp::OpenArguments(*window, {"paginor", single, folder.filePath("books/shelf"), single,
                                         folder.filePath("books/none.mobi")});
    EXPECT_EQ(window->List()->rowCount(), 0);     // once the event loop runs
    ASSERT_TRUE(WaitFor([&] { return window->List()->rowCount() == 3; }));
    QStringList rows;
    for (int row = 0; row < window->List()->rowCount(); ++row)
        rows << window->List()->Text(row, CMyListCtrl::PathColumn) + "/"
                    + window->List()->Text(row, CMyListCtrl::FileColumn);
    EXPECT_EQ(rows, QStringList({single, folder.filePath("books/shelf/a.mobi"),
                                 folder.filePath("books/shelf/b.MOBI")}));
    // The messages follow the order of the arguments. The repeated book is named by its file name,
    // the absent one by its full path.
    EXPECT_EQ(prompts->messages, (std::vector<QString>{"'single.mobi' is already added.",
                                                       "'" + folder.filePath("books/none.mobi")
                                                           + "' does not exist."}));

    // Only the program's name: nothing.
    CPaginorApp::OpenArguments(*window, {"paginor"});
    // Arguments are added only once the event loop runs, so checking at once would pass even if a
    // row were still to come.
    QTest::qWait(50);
    EXPECT_EQ(window->List()->rowCount(), 3);
}

TEST_F(WindowUseTest, ReplaceQuestionAnsweredForTheRestOfTheBatch)
{
    // One answer to the first question, and what each of the four rows must show and each old file
    // must hold after it.
    struct Case {
        const char* name;
        CUserPrompts::ReplaceAnswer first;
        QStringList statuses;
        QByteArray contents;      // of every destination at the end
    };
    for (const Case& c : std::vector<Case>{
             {"No to All",
              CUserPrompts::ReplaceNoToAll,
              {"Skipped (kept the existing EPUB)", "Skipped (kept the existing EPUB)",
               "Skipped (kept the existing EPUB)", "Finished"},
              "old"},
             {"Yes to All", CUserPrompts::ReplaceYesToAll, {"Finished", "Finished", "Finished", "Finished"},
              "new"}}) {
        OpenWindow();
        engine->writeDestinations = true;
        QStringList olds;
        // These three have an EPUB waiting in the output folder; "fresh" has none, so it is
        // converted without a question under either answer.
        for (const char* name : {"a", "b", "c"}) {
            AddBook(QStringLiteral("%1.mobi").arg(QLatin1String(name)));
            olds << OldEpub(QStringLiteral("%1.epub").arg(QLatin1String(name)));
        }
        AddBook("fresh.mobi");
        Edit()->setText(OutFolder());
        prompts->questions.clear();
        prompts->replaceOffers.clear();
        // Three books clash but only one answer is prepared; a second question would show in the
        // count below.
        prompts->replaceAnswers = {c.first};
        window->OnConvertAll();
        ASSERT_TRUE(WaitFor([&] { return BatchEnded(); })) << c.name;

        EXPECT_EQ(prompts->questions.size(), 1u) << c.name;
        EXPECT_EQ(prompts->replaceOffers, std::vector<bool>{true}) << c.name;
        EXPECT_EQ(Column(*window->List(), CMyListCtrl::StatusColumn), c.statuses) << c.name;
        for (const QString& old : olds)
            EXPECT_EQ(Contents(old), c.contents) << c.name << " " << old.toStdString();
        EXPECT_EQ(Contents(OutFolder() + "/fresh.epub"), "new") << c.name;

        // The next batch asks again.
        prompts->answers = {false, false, false};
        window->OnConvertAll();
        ASSERT_TRUE(WaitFor([&] { return BatchEnded(); })) << c.name;
        // The first batch left a fresh.epub as well, so all four books clash now: 1 question
        // before plus 4 makes 5.
        EXPECT_EQ(prompts->questions.size(), 5u) << c.name;
        DestroyWindow();
        // Without emptying both folders the next pass would find fresh.epub from this one and ask
        // about it too.
        QDir(OutFolder()).removeRecursively();
        QDir(folder.filePath("books")).removeRecursively();
        ClearSettings();
    }

    // A batch of one book: Yes and No only.
    OpenWindow();
    AddBook("alone.mobi");
    OldEpub("alone.epub");
    Edit()->setText(OutFolder());
    // The prompts keep their record from one window to the next, so the offers of the batches
    // above have to go first.
    prompts->replaceOffers.clear();
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    EXPECT_EQ(prompts->replaceOffers, std::vector<bool>{false});
}

TEST_F(WindowUseTest, EveryTextShowsWholeAtDefaultSizeAndOnALargeScreen)
{
    CPaginorDlg& dlg = OpenWindow();
    const auto checkTexts = [&](const char* when) {
        // Lets the pending layout events run, so the sizes read below are those of the new window
        // size.
        QTest::qWait(0);
        std::vector<QWidget*> texts;
        for (QWidget* child : dlg.findChildren<QWidget*>()) {
            // Only visible direct children count: their geometries share the window's coordinates
            // and can be compared with each other.
            if (!child->isVisibleTo(&dlg) || child->parentWidget() != &dlg)
                continue;
            const auto* label = qobject_cast<QLabel*>(child);
            const auto* button = qobject_cast<QAbstractButton*>(child);
            if ((label && !label->text().isEmpty()) || (button && !button->text().isEmpty()))
                texts.push_back(child);
        }
        // Keeps the loop below from passing on an empty list. Inside the lambda a failed ASSERT
        // leaves only the lambda, so the other sizes are still checked.
        ASSERT_GE(texts.size(), 5u) << when;     // the label, two radios, "Browse..." and the link
        for (QWidget* text : texts) {
            const QString name = text->metaObject()->className() + QStringLiteral(" ")
                + (qobject_cast<QLabel*>(text) ? static_cast<QLabel*>(text)->text()
                                              : static_cast<QAbstractButton*>(text)->text());
            EXPECT_GE(text->width(), text->sizeHint().width()) << when << " " << name.toStdString();
            EXPECT_GE(text->height(), text->fontMetrics().height()) << when << " " << name.toStdString();
            // Nothing else lies over it.
            for (QWidget* other : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other == text || !other->isVisibleTo(&dlg) || other == dlg.Control(CPaginorDlg::AdsPlaceholder))
                    continue;
                // Overlaps count only with the list, labels, buttons and line edits; other kinds
                // of widget may share the text's area.
                if (other == dlg.Control(CPaginorDlg::FileList) || qobject_cast<QLabel*>(other)
                    || qobject_cast<QAbstractButton*>(other) || qobject_cast<QLineEdit*>(other)) {
                    // Controls that merely touch pass, since QRect::intersects() needs at least
                    // one shared pixel.
                    EXPECT_FALSE(text->geometry().intersects(other->geometry()))
                        << when << " " << name.toStdString() << " under " << other->metaObject()->className();
                }
            }
        }
    };
    checkTexts("default size");
    dlg.resize(dlg.minimumSize());
    checkTexts("minimum size");
    dlg.resize(1280, 1024);
    checkTexts("1280 x 1024");
    dlg.setWindowState(Qt::WindowMaximized);
    // Maximising goes through the window system, so the new size may take a moment to arrive.
    QTest::qWait(50);
    checkTexts("maximised");

    CAboutDlg about(&dlg);
    about.show();
    QTest::qWait(0);
    int lines = 0;
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        ++lines;
        // The size() of the font metrics takes line breaks into account, so a label of several
        // lines is measured by its widest line and its full height.
        EXPECT_GE(label->width(), label->fontMetrics().size(0, label->text()).width()) << label->text().toStdString();
        EXPECT_GE(label->height(), label->fontMetrics().size(0, label->text()).height()) << label->text().toStdString();
        EXPECT_TRUE(about.rect().contains(label->geometry())) << label->text().toStdString();
    }
    // Shows that the loop did see the three texts, and that none was skipped as empty.
    EXPECT_EQ(lines, 3);
    EXPECT_GE(about.width(), 305);
    EXPECT_GE(about.height(), 120);
}

// Every cut text shows whole in a tooltip; a reason shows whole at the
// default size; the columns fit, so no sideways scrolling.
TEST_F(WindowUseTest, CutTextsHaveTooltipsAndTheListNeverScrollsSideways)
{
    OpenWindow();
    CMyListCtrl* list = window->List();
    const QString deep = QStringLiteral("a-rather-long-folder-name/and-another-one-below-it/and-a-third");
    const QString deepFolder = folder.filePath("books/" + deep);
    // Forty rows overfill the list, so the vertical scroll bar appears and takes width from the
    // columns. The short book added after them is row 40.
    for (int book = 1; book <= 40; ++book)
        AddBook(deep + QStringLiteral("/book-%1.mobi").arg(book));
    AddBook("short.mobi");
    QTest::qWait(0);
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    int columns = 0;
    for (int column = 0; column < list->columnCount(); ++column)
        columns += list->columnWidth(column);
    // The viewport is what remains beside the vertical scroll bar. Columns adding up to exactly
    // its width leave neither a gap nor a reason to scroll sideways.
    EXPECT_EQ(columns, list->viewport()->width());

    EXPECT_EQ(list->CellToolTip(0, CMyListCtrl::PathColumn), deepFolder);
    // A text that fits gives an empty tooltip, so a tooltip appears only where something is cut.
    EXPECT_EQ(list->CellToolTip(40, CMyListCtrl::FileColumn), "");
    EXPECT_EQ(list->CellToolTip(40, CMyListCtrl::SizeColumn), "");
    for (const char* reason : {"Failed: protected by DRM", "Skipped (kept the existing EPUB)",
                               "Waiting for your answer"}) {
        list->SetText(40, CMyListCtrl::StatusColumn, reason);
        EXPECT_EQ(list->CellToolTip(40, CMyListCtrl::StatusColumn), "") << reason;
    }
    // A reason wider than the list can give: cut, and whole in its tooltip.
    const QString longReason = "Failed: cannot write '" + folder.filePath(deep + deep + deep) + "'";
    // The long text must not widen the column beyond the viewport, which would bring up the
    // horizontal scroll bar.
    list->SetText(40, CMyListCtrl::StatusColumn, longReason);
    EXPECT_EQ(list->CellToolTip(40, CMyListCtrl::StatusColumn), longReason);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());

    // The tooltip event over a cut path shows it.
    list->scrollToTop();
    // visualItemRect() gives viewport coordinates, so row 0 has to be scrolled into view first for
    // its centre to be a point the user could hover over.
    const QRect cell = list->visualItemRect(list->item(0, CMyListCtrl::PathColumn));
    QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    // Item views handle tooltip events on their viewport, so the event goes there and not to the
    // list itself.
    QCoreApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), deepFolder);
}
