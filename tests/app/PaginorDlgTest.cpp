/*
 * Drives the main window through its commands, simulated mouse, key and drop input, and checks
 * what the user would see: list rows, control states, the progress bar, boxes and kept settings.
 * In the batch tests a command starts the engine's worker, the window takes the worker's reports
 * in the event loop, and WaitFor keeps that loop running until the expected state is reached. The
 * recorder in BatchTest copies the window's state after each handled report, so a test can check
 * the whole course of a batch and not just its end. Boxes and folder dialogs go to a shared
 * prompts object, which a test loads with answers beforehand and reads afterwards. A few tests
 * build the window around the real engine, or use the desktop prompts or the about box without the
 * window.
 */
#include "AppTestSupport.h"

#include "app/AboutDlg.h"
#include "app/AdsDialog.h"
#include "app/PaginorApp.h"
#include "app/MyListCtrl.h"
#include "app/SkinButton.h"
#include "app/SummaryBar.h"
#include "base/DebugLog.h"
#include "base/UserMessage.h"
#include "engine/ProcessRunner.h"
#include "tests/UnwritableFolder.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <thread>

namespace {

// Drags the paths over the widget and drops them there, as a file manager
// does; true when the widget took the drop.
bool DropPaths(QWidget* target, const QStringList& paths)
{
    // The mime data is owned here and the events just point to it. That is enough because
    // sendEvent delivers at once and returns after the handlers have run.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    // Qt creates drag and drop events as ignored, so an accepted one was accepted by a handler.
    // The order matters too: Qt passes a move or a drop on to the widget that accepted the enter
    // event before it.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // All three must be taken; a widget that accepts the enter event but refuses the move would
    // show a file manager's user a forbidden drop.
    return enter.isAccepted() && move.isAccepted() && drop.isAccepted();
}

// The window's state each time it has handled an engine report.
struct Snapshot {
    // The three arguments of EngineEventHandled as they came. What value means depends on event:
    // for ItemState it is a state such as Processing or Finished, for AskOverwrite it is the kind
    // of question.
    int event, index, value;
    bool converting;
    // The progress bar's value right after the report was handled, in steps, not percent.
    int bar;
    // The whole Status column, one entry per row from the top, so that a test can also see that
    // the other rows did not change.
    QStringList statuses;
};

// Fixture for tests that run batches. It adds a recorder of the window's states and helpers for
// the steps a batch needs: books in the list, an output folder, and a wait for the real end. The
// helpers use the window and the test engine, so OpenWindow comes first.
class BatchTest : public WindowTest {
protected:
    // Call it after OpenWindow, because it connects to that window, and before the convert
    // command, or the first reports are missed. The window is also the context object of the
    // connection, so the recording ends with the window.
    void Record()
    {
        QObject::connect(window.get(), &CPaginorDlg::EngineEventHandled, window.get(),
                         [this](int event, int index, int value) {
                             // The signal comes once the report has been handled, so the bar, mode
                             // and statuses copied here already include that report's effect.
                             snapshots.push_back({event, index, value, window->IsConvertingMode(), Bar()->value(),
                                                  Column(*window->List(), CMyListCtrl::StatusColumn)});
                         });
    }
    QProgressBar* Bar() const { return static_cast<QProgressBar*>(window->Control(CPaginorDlg::ProgressBar)); }
    // The batch's last report handled: its summary and output folder are set.
    bool BatchEnded() const
    {
        // Three conditions, because they do not turn true together: the worker can end while its
        // last reports still wait for the window, and converting mode lasts for a pause after the
        // last book. Waiting for the worker alone would let a test read a half-updated list.
        return !engine->IsWorkerRunning() && !window->IsConvertingMode() && !window->Logic().IsBusy();
    }
    // Gives the bar's value at each report of this event and value, in the order of arrival.
    // Comparing the whole vector thus checks how many such reports came and in which order,
    // besides the positions.
    std::vector<int> BarAt(int event, int value) const
    {
        std::vector<int> bars;
        for (const auto& shot : snapshots)
            if (shot.event == event && shot.value == value)
                bars.push_back(shot.bar);
        return bars;
    }
    // Adds one row per name, from the test's "books" folder.
    void AddBooks(const QStringList& names)
    {
        // Each file is really made on disk, and the row gets its full path together with the name
        // to show. The same name twice gives the same path, which the window refuses as already
        // added.
        for (const QString& name : names)
            window->AddSource(MakeFile(QStringLiteral("books/") + name), name);
    }
    void UseOutputFolder(const QString& path)
    {
        // setText emits textChanged but not editingFinished, so the window has to take the folder
        // over without Return or a change of focus.
        static_cast<QLineEdit*>(window->Control(CPaginorDlg::OutputFolderEdit))->setText(path);
    }

    // Grows with each handled report for as long as the test runs. GoogleTest makes a new fixture
    // object for each test, so nothing is left over from another one.
    std::vector<Snapshot> snapshots;
};

} // namespace

// Without kept settings the 850 x 650 window is expected at (215, 187): (1280 - 850) / 2 and (1024
// - 650) / 2. The output folder is checked both as the window's own value and as the text of the
// box, since the two are read in different ways.
TEST_F(WindowTest, FirstStartOpensCentredWithHomeAsOutputAndCustomizeChosen)
{
    CPaginorDlg& dlg = OpenWindow();
    EXPECT_EQ(dlg.windowTitle(), "Paginor");
    // In the middle of the 1280 x 1024 main screen.
    EXPECT_EQ(dlg.pos(), QPoint((1280 - 850) / 2, (1024 - 650) / 2));
    EXPECT_EQ(dlg.size(), QSize(850, 650));
    EXPECT_EQ(dlg.OutputFolderText(), QDir::homePath());
    EXPECT_EQ(static_cast<QLineEdit*>(dlg.Control(CPaginorDlg::OutputFolderEdit))->text(), QDir::homePath());
    EXPECT_TRUE(static_cast<QRadioButton*>(dlg.Control(CPaginorDlg::CustomizeRadio))->isChecked());
    EXPECT_FALSE(static_cast<QRadioButton*>(dlg.Control(CPaginorDlg::SaveBesideRadio))->isChecked());
    // The engine carries its own copy of the radio buttons' choice, so it has to agree with them
    // from the start, before anyone clicks.
    EXPECT_FALSE(dlg.Engine().saveBesideSource);
    // Idle mode.
    EXPECT_FALSE(dlg.IsConvertingMode());
    EXPECT_TRUE(dlg.Control(CPaginorDlg::ConvertAllButton)->isVisible());
    EXPECT_TRUE(dlg.Control(CPaginorDlg::ConvertSelectedButton)->isVisible());
    EXPECT_FALSE(dlg.Control(CPaginorDlg::StopButton)->isVisible());
    EXPECT_FALSE(dlg.Control(CPaginorDlg::ProgressBar)->isVisible());
    EXPECT_TRUE(dlg.Control(CPaginorDlg::BrowseButton)->isEnabled());
    EXPECT_TRUE(dlg.Control(CPaginorDlg::OutputFolderEdit)->isEnabled());

    CMyListCtrl* list = dlg.List();
    // Ends the test here if a column is missing: horizontalHeaderItem gives a null pointer for a
    // column without a header item, and the loop below reads through it.
    ASSERT_EQ(list->columnCount(), 4);
    QStringList titles;
    for (int column = 0; column < 4; ++column)
        titles << list->horizontalHeaderItem(column)->text();
    EXPECT_EQ(titles, QStringList({"File", "Size(KB)", "Path", "Status"}));
    EXPECT_FALSE(list->IsHeaderChecked());
}

// Sends Return, Enter and Escape to the box, the window and the list, nine key presses in all.
// These are the keys with which a QDialog by default presses its default button or closes.
TEST_F(WindowTest, EnterAndEscapeNeverEndTheWindow)
{
    CPaginorDlg& dlg = OpenWindow();
    auto* edit = static_cast<QLineEdit*>(dlg.Control(CPaginorDlg::OutputFolderEdit));
    edit->setText("/typed/and/taken");
    edit->setFocus();
    for (QWidget* target : {static_cast<QWidget*>(edit), static_cast<QWidget*>(&dlg), dlg.Control(CPaginorDlg::FileList)}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(target, key);
    }
    EXPECT_TRUE(dlg.isVisible());
    // Return in the box ends the typing: the folder is taken over.
    EXPECT_EQ(edit->text(), "/typed/and/taken");
    // The text of the box and the window's own folder are checked apart: the first shows that
    // Escape did not undo the typing, the second that the window took the text over.
    EXPECT_EQ(dlg.OutputFolderText(), "/typed/and/taken");
    EXPECT_TRUE(prompts->messages.empty());
    EXPECT_TRUE(prompts->dialogTitles.empty());
}

TEST_F(WindowTest, MinimumSizeFitsALaptopScreenWithEveryControlInReach)
{
    CPaginorDlg& dlg = OpenWindow();
    // Far below the minimum on both axes, so Qt enlarges the request to the minimum size, which is
    // the size under test.
    dlg.resize(300, 200);
    // Lets the pending events run, so that a layout made in answer to the resize is done before
    // the geometry is read.
    QTest::qWait(0);
    // 1366 x 768 at 125% is 1093 x 614 logical pixels, less a title bar and a panel.
    EXPECT_EQ(dlg.size(), dlg.minimumSize());
    EXPECT_LE(dlg.width(), 1000);
    EXPECT_LE(dlg.height(), 560);
    // Width and height are limited separately: 700 is raised to the minimum width, while 900 is
    // above the minimum height and stays.
    dlg.resize(700, 900);
    EXPECT_EQ(dlg.size(), QSize(dlg.minimumWidth(), 900));
    dlg.resize(dlg.minimumSize());
    QTest::qWait(0);

    // Every control, shown in either mode, lies wholly in the window; those shown together never overlap.
    std::vector<QWidget*> idle, converting;
    // These thirteen controls are shown in both modes and so go into both groups. The convert
    // buttons and the progress bar with "Stop" take turns in the same part of the window, so one
    // common group would report overlaps that no user can see.
    for (int id : {CPaginorDlg::AddFilesButton, CPaginorDlg::AddFolderButton, CPaginorDlg::RemoveSelectedButton,
                   CPaginorDlg::RemoveAllButton, CPaginorDlg::HelpButton, CPaginorDlg::FileList,
                   CPaginorDlg::SaveBesideRadio, CPaginorDlg::CustomizeRadio, CPaginorDlg::OutputFolderEdit,
                   CPaginorDlg::BrowseButton, CPaginorDlg::OutputFolderLabel, CPaginorDlg::HomeLink,
                   CPaginorDlg::AdsPlaceholder}) {
        idle.push_back(dlg.Control(id));
        converting.push_back(dlg.Control(id));
    }
    idle.push_back(dlg.Control(CPaginorDlg::ConvertSelectedButton));
    idle.push_back(dlg.Control(CPaginorDlg::ConvertAllButton));
    converting.push_back(dlg.Control(CPaginorDlg::ProgressBar));
    converting.push_back(dlg.Control(CPaginorDlg::StopButton));
    for (const auto* shown : {&idle, &converting}) {
        for (QWidget* control : *shown) {
            // The window is idle here, so the progress bar and "Stop" are hidden. geometry() still
            // gives the place laid out for them, and their check needs no running batch.
            EXPECT_TRUE(dlg.rect().contains(control->geometry())) << control->metaObject()->className();
            for (QWidget* other : *shown) {
                if (other != control) {
                    // Each pair is compared twice, once from either side, so one overlap shows up
                    // as two failures.
                    EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                        << control->metaObject()->className() << " over " << other->metaObject()->className();
                }
            }
        }
    }
    EXPECT_GE(dlg.Control(CPaginorDlg::FileList)->height(), 200);     // still a list of several rows
}

// Expected places for a 1000 x 800 window. Margins follow from the numbers: the ads panel ends at
// 750 + 245 = 995 and 92 + 703 = 795, 5 pixels inside the window on both axes, and the list ends
// at 5 + 740 = 745, 5 pixels left of the panel.
TEST_F(WindowTest, LayoutFollowsTheWindowSize)
{
    CPaginorDlg& dlg = OpenWindow();
    dlg.resize(1000, 800);
    QTest::qWait(0);
    struct Case {
        int id;
        QRect want;     // an empty size: only the position is laid out
    };
    const std::vector<Case> cases{
        {CPaginorDlg::AdsPlaceholder, {750, 92, 245, 703}},
        {CPaginorDlg::FileList, {5, 92, 740, 516}},
        {CPaginorDlg::HelpButton, {875, 26, 80, 35}},
        // The output and convert controls move by half of what the list grows: they stay under it.
        {CPaginorDlg::OutputFolderLabel, {122, 650, 0, 0}},
        {CPaginorDlg::SaveBesideRadio, {213, 650, 0, 0}},
        {CPaginorDlg::CustomizeRadio, {213, 675, 0, 0}},

        {CPaginorDlg::BrowseButton, {510, 675, 0, 0}},
        {CPaginorDlg::ConvertSelectedButton, {220, 710, 186, 50}},
        {CPaginorDlg::ConvertAllButton, {420, 710, 144, 48}},
        {CPaginorDlg::HomeLink, {17, 765, 0, 0}},
        {CPaginorDlg::ProgressBar, {220, 715, 0, 0}},
        {CPaginorDlg::StopButton, {510, 715, 39, 25}},
        // The four top buttons keep their template place, sized to their pictures.
        {CPaginorDlg::AddFilesButton, {6, 23, 156, 44}},
        {CPaginorDlg::AddFolderButton, {165, 23, 156, 44}},
        {CPaginorDlg::RemoveSelectedButton, {324, 23, 156, 44}},
        {CPaginorDlg::RemoveAllButton, {486, 23, 138, 44}},
    };
    for (const Case& c : cases) {
        const QRect got = dlg.Control(c.id)->geometry();
        EXPECT_EQ(got.topLeft(), c.want.topLeft()) << c.id;
        // A size with a zero width or height counts as empty, so for an entry such as {122, 650,
        // 0, 0} just the corner is compared.
        if (!c.want.size().isEmpty()) {
            EXPECT_EQ(got.size(), c.want.size()) << c.id;
        }
    }
    // The ads panel is a widget of its own that must cover the placeholder's area exactly; it does
    // not follow the window size unless the layout moves both.
    EXPECT_EQ(dlg.AdsPanel()->geometry(), dlg.Control(CPaginorDlg::AdsPlaceholder)->geometry());
    // The output box keeps its right edge and gives way to a wider "Customize :".
    const QRect edit = dlg.Control(CPaginorDlg::OutputFolderEdit)->geometry();
    const QRect customize = dlg.Control(CPaginorDlg::CustomizeRadio)->geometry();
    EXPECT_EQ(edit.top(), 675);
    // QRect::right() is left + width - 1, the last pixel inside. If "Customize :" ends at pixel
    // 300, the box has to begin at 305; if it ends at 280, the box stays at 292.
    EXPECT_EQ(edit.left(), std::max(292, customize.right() + 5));
    // The right edge is fixed at pixel 500, so a later left edge makes the box narrower and keeps
    // it clear of "Browse..." at 510.
    EXPECT_EQ(edit.right(), 292 + 209 - 1);

    // The four columns fill the list's client width again; "Status" has at least 30% of what "Size(KB)" leaves.
    CMyListCtrl* list = dlg.List();
    int columns = 0;
    for (int column = 0; column < 4; ++column)
        columns += list->columnWidth(column);
    // The sum is compared with the viewport, which leaves out the frame and a vertical scroll bar.
    // A larger sum would bring up a horizontal scroll bar, a smaller one would leave a gap at the
    // right.
    EXPECT_EQ(columns, list->viewport()->width());
    EXPECT_GE(list->columnWidth(CMyListCtrl::StatusColumn),
              (list->viewport()->width() - list->columnWidth(CMyListCtrl::SizeColumn)) * 3 / 10);

    // A client area below 800 x 520 is laid out as 800 x 520.
    dlg.LayoutControls(700, 500);
    // Compared with the 1000 x 800 window the list is 200 narrower and 280 lower: 740 to 540, 516
    // to 236. The controls under it move by half of the width but by the whole height: "Stop" goes
    // from (510, 715) to (410, 435), the label from (122, 650) to (22, 370).
    EXPECT_EQ(dlg.Control(CPaginorDlg::FileList)->geometry(), QRect(5, 92, 540, 236));
    EXPECT_EQ(dlg.Control(CPaginorDlg::StopButton)->pos(), QPoint(410, 435));
    EXPECT_EQ(dlg.Control(CPaginorDlg::OutputFolderLabel)->pos(), QPoint(22, 370));
}

TEST_F(WindowTest, OutputFolderChoice)
{
    CPaginorDlg& dlg = OpenWindow();
    auto* edit = static_cast<QLineEdit*>(dlg.Control(CPaginorDlg::OutputFolderEdit));
    QTest::mouseClick(dlg.Control(CPaginorDlg::SaveBesideRadio), Qt::LeftButton);
    // A click on a radio button has to reach three places: the engine's flag, the other radio
    // button, and the box with its "Browse..." button, which are of use just for a chosen folder.
    EXPECT_TRUE(dlg.Engine().saveBesideSource);
    EXPECT_FALSE(static_cast<QRadioButton*>(dlg.Control(CPaginorDlg::CustomizeRadio))->isChecked());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(dlg.Control(CPaginorDlg::BrowseButton)->isEnabled());
    QTest::mouseClick(dlg.Control(CPaginorDlg::CustomizeRadio), Qt::LeftButton);
    EXPECT_FALSE(dlg.Engine().saveBesideSource);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(dlg.Control(CPaginorDlg::BrowseButton)->isEnabled());

    // A typed path stays when "Browse..." is cancelled.
    edit->setText("/typed");
    // No folder has been set in the prompts yet, so this dialog counts as cancelled.
    dlg.OnBrowse();
    EXPECT_EQ(prompts->dialogTitles.back(), "Select a folder");
    EXPECT_EQ(edit->text(), "/typed");
    EXPECT_EQ(dlg.OutputFolderText(), "/typed");
    prompts->folder = "/chosen/folder";
    dlg.OnBrowse();
    EXPECT_EQ(edit->text(), "/chosen/folder");
    EXPECT_EQ(dlg.OutputFolderText(), "/chosen/folder");

    // "Browse..." opens at the output folder when it exists, whatever folder books came from.
    edit->setText(folder.path());
    // section('/', 0, -2) cuts off the file name, which leaves the "books" folder. Adding it makes
    // the window remember a folder of books that differs from the output folder, so a mix-up of
    // the two would show.
    prompts->folder = MakeFile("books/a.mobi").section('/', 0, -2);
    dlg.OnAddFolder();
    prompts->folder.clear();
    dlg.OnBrowse();
    // Four dialogs, in order: two "Browse..." at "/typed", which does not exist and so gives an
    // empty start; "Add Folder" at the home folder, as no books were added before; and "Browse..."
    // at the existing output folder.
    EXPECT_EQ(prompts->startFolders, (std::vector<QString>{"", "", QDir::homePath(), folder.path()}));
}

// A row is a duplicate when both its folder and its exact name are in the list already. The last
// two books share one of these with the first row and differ in the other, so both are added
// without a box.
TEST_F(WindowTest, AddStepRefusesOnlyTheSameNameInTheSameFolder)
{
    CPaginorDlg& dlg = OpenWindow();
    const QString first = MakeFile("Books/a.mobi");
    dlg.AddSource(first, "a.mobi");
    dlg.AddSource(first, "a.mobi");
    EXPECT_EQ(prompts->messages, std::vector<QString>{"'a.mobi' is already added."});
    EXPECT_EQ(dlg.List()->rowCount(), 1);

    dlg.AddSource(MakeFile("Other/a.mobi"), "a.mobi");     // another folder
    dlg.AddSource(MakeFile("Books/A.mobi"), "A.mobi");     // another case
    EXPECT_EQ(dlg.List()->rowCount(), 3);
    EXPECT_EQ(prompts->messages.size(), 1u);
    EXPECT_EQ(Column(*dlg.List(), CMyListCtrl::PathColumn),
              QStringList({folder.filePath("Books"), folder.filePath("Other"), folder.filePath("Books")}));
    EXPECT_EQ(Column(*dlg.List(), CMyListCtrl::StatusColumn), QStringList({"", "", ""}));
    EXPECT_FALSE(dlg.List()->IsChecked(0));
}

// Sizes are divided by 1024 and rounded up, so a file with any content never shows as 0. 1023
// bytes give 1, 1025 give 2, and 1048575, one byte short of 1024 KB, gives 1024.
TEST_F(WindowTest, SizeColumnShowsKilobytesRoundedUp)
{
    CPaginorDlg& dlg = OpenWindow();
    struct Case {
        qint64 bytes;
        QString want;
    };
    const std::vector<Case> cases{{0, "0"},       {1, "1"},          {1023, "1"},          {1024, "1"},
                                  {1025, "2"},    {1048575, "1024"}, {5 * 1048576, "5120"}};
    for (const Case& c : cases) {
        const QString name = QStringLiteral("size%1.mobi").arg(c.bytes);
        dlg.AddSource(MakeFile(name, c.bytes), name);
        // A new row goes to the end of the list, so the last row belongs to this case.
        EXPECT_EQ(dlg.List()->Text(dlg.List()->rowCount() - 1, CMyListCtrl::SizeColumn), c.want) << c.bytes;
    }
    // A file that is not there: the row is added, its size left empty.
    dlg.AddSource(folder.filePath("gone.mobi"), "gone.mobi");
    EXPECT_EQ(dlg.List()->Text(dlg.List()->rowCount() - 1, CMyListCtrl::SizeColumn), "");
}

TEST_F(WindowTest, AddFilesAddsEachChosenFileInOrder)
{
    CPaginorDlg& dlg = OpenWindow();
    dlg.AddSource(MakeFile("b.mobi"), "b.mobi");
    // The second file is in the list already. It has to cost one box and nothing else: the file
    // after it is still added. The names are out of order to show that the dialog's order is kept,
    // not sorted.
    prompts->files = {MakeFile("c.mobi"), folder.filePath("b.mobi"), MakeFile("a.mobi")};
    dlg.OnAddFiles();
    EXPECT_EQ(prompts->dialogTitles, std::vector<QString>{"Select Files"});
    EXPECT_EQ(prompts->lastFilter, "Files (*.mobi *.azw *.azw3 *.prc *.pdb)");
    EXPECT_EQ(prompts->messages, std::vector<QString>{"'b.mobi' is already added."});
    EXPECT_EQ(Column(*dlg.List(), CMyListCtrl::FileColumn), QStringList({"b.mobi", "c.mobi", "a.mobi"}));

    prompts->files.clear();     // cancelled
    dlg.OnAddFiles();
    EXPECT_EQ(dlg.List()->rowCount(), 3);
}

// The folder holds one trap of each kind: an upper-case ending, which counts, and a text file, a
// book in a subfolder and a directory named like a book, which do not.
TEST_F(WindowTest, AddFolderAddsOnlyTheFolderOwnMobiFiles)
{
    CPaginorDlg& dlg = OpenWindow();
    MakeFile("shelf/a.mobi");
    MakeFile("shelf/B.MOBI");
    MakeFile("shelf/notes.txt");
    MakeFile("shelf/sub/c.mobi");
    QDir().mkpath(folder.filePath("shelf/folder.mobi"));
    auto* edit = static_cast<QLineEdit*>(dlg.Control(CPaginorDlg::OutputFolderEdit));
    edit->setText("/typed");

    prompts->folder = folder.filePath("shelf") + "/";     // a trailing separator is not doubled
    dlg.OnAddFolder();
    EXPECT_EQ(prompts->dialogTitles, std::vector<QString>{"Select a folder"});
    // In the order of their names, whatever their case.
    EXPECT_EQ(Column(*dlg.List(), CMyListCtrl::FileColumn), QStringList({"a.mobi", "B.MOBI"}));
    EXPECT_EQ(Column(*dlg.List(), CMyListCtrl::PathColumn),
              QStringList({folder.filePath("shelf"), folder.filePath("shelf")}));
    // Choosing a folder of books must leave the output box alone, even though both folders are
    // chosen in the same kind of dialog.
    EXPECT_EQ(edit->text(), "/typed");

    // Nothing is added, yet the chosen path is remembered: the third dialog, checked below, opens
    // there.
    prompts->folder = folder.filePath("shelf/sub/none");     // no such folder: nothing, silently
    dlg.OnAddFolder();
    prompts->folder.clear();                                 // cancelled
    dlg.OnAddFolder();
    EXPECT_EQ(dlg.List()->rowCount(), 2);
    EXPECT_TRUE(prompts->messages.empty());
    // Each dialog opens where the last books came from.
    EXPECT_EQ(prompts->startFolders, (std::vector<QString>{QDir::homePath(), folder.filePath("shelf") + "/",
                                                           folder.filePath("shelf/sub/none")}));
}

TEST_F(WindowTest, RemoveSelectedAndRemoveAll)
{
    CPaginorDlg& dlg = OpenWindow();
    CMyListCtrl* list = dlg.List();
    dlg.OnRemoveSelected();     // empty list: nothing
    dlg.OnRemoveAll();
    for (const char* name : {"a.mobi", "b.mobi", "c.mobi", "d.mobi", "e.mobi"})
        dlg.AddSource(MakeFile(name), name);
    list->SetChecked(0, true);
    // Removing row 0 moves "b.mobi" up into its place. A walk from the top that then steps on to
    // row 1 would pass over it, so neighbouring checked rows are the case to test.
    list->SetChecked(1, true);      // two checked rows in a row
    list->SetChecked(3, true);
    list->selectRow(2);             // highlighting plays no part
    // An item left in the engine without a row of its own. "Remove Selected" must leave the
    // engine's items alone, while "Remove All" clears them too, as the two counts below show.
    dlg.Engine().AddItem("/x/left.mobi");

    dlg.OnRemoveSelected();
    EXPECT_EQ(Column(*list, CMyListCtrl::FileColumn), QStringList({"c.mobi", "e.mobi"}));
    EXPECT_EQ(dlg.Engine().ItemCount(), 1);

    dlg.OnRemoveAll();
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(dlg.Engine().ItemCount(), 0);
    // None of these rows was converted, so both commands remove without a box; rows that show
    // results are asked about.
    EXPECT_TRUE(prompts->messages.empty());
}

TEST_F(WindowTest, HeaderCheckBoxFollowsAndSetsTheRows)
{
    CPaginorDlg& dlg = OpenWindow();
    CMyListCtrl* list = dlg.List();
    QHeaderView* header = list->horizontalHeader();
    // Clicks the middle of the drawn check box rather than calling a setter, so the header's own
    // hit test is part of the check. HeaderBoxRect is taken in the header viewport's coordinates
    // and read again at each click.
    const auto clickHeaderBox = [&] {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, list->HeaderBoxRect().center());
    };
    clickHeaderBox();       // no rows: stays cleared
    EXPECT_FALSE(list->IsHeaderChecked());

    for (const char* name : {"a.mobi", "b.mobi", "c.mobi"})
        dlg.AddSource(MakeFile(name), name);
    clickHeaderBox();
    EXPECT_TRUE(list->IsChecked(0) && list->IsChecked(1) && list->IsChecked(2));
    EXPECT_TRUE(list->IsHeaderChecked());

    // The header box stands for "all rows are checked": one cleared row clears it, checking that
    // row again sets it, and a new unchecked row clears it once more.
    list->SetChecked(1, false);
    EXPECT_FALSE(list->IsHeaderChecked());
    list->SetChecked(1, true);
    EXPECT_TRUE(list->IsHeaderChecked());
    dlg.AddSource(MakeFile("d.mobi"), "d.mobi");      // a new unchecked row
    EXPECT_FALSE(list->IsHeaderChecked());
    clickHeaderBox();
    EXPECT_TRUE(list->IsHeaderChecked());
    clickHeaderBox();
    EXPECT_FALSE(list->IsChecked(0) || list->IsChecked(1) || list->IsChecked(2) || list->IsChecked(3));
    EXPECT_FALSE(list->IsHeaderChecked());

    // Removing the checked rows, the last ones among them, clears the box.
    clickHeaderBox();
    ASSERT_TRUE(list->IsHeaderChecked());
    // All four rows are checked here, so the list ends up empty. An empty list must not count as
    // "all checked".
    dlg.OnRemoveSelected();
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_FALSE(list->IsHeaderChecked());

    dlg.AddSource(MakeFile("e.mobi"), "e.mobi");
    clickHeaderBox();
    ASSERT_TRUE(list->IsHeaderChecked());
    dlg.OnRemoveAll();
    EXPECT_FALSE(list->IsHeaderChecked());
}

// Each case should bring up exactly one box and start nothing. The mixed cases fix the order of
// the checks: an empty list comes before the selection, and the selection before the output
// folder. A missing output folder is reported even when the books are to be saved beside their
// sources.
TEST_F(BatchTest, ConvertCommandsCheckTheirInputInOrder)
{
    struct Case {
        const char* name;
        bool convertAll;
        int rows;
        std::vector<int> checked;
        bool outputExists;
        bool saveBeside;
        QString want;
    };
    // A missing folder is named and offered to be made (answered No here).
    const QString missing = "The output folder doesn't exist.\n" + folder.filePath("missing") + "\nDo you want to create it?";
    // Convert All ignores the check marks, so its second case with a checked row still comes to
    // the folder question. In the fifth case no row is checked and the folder is missing, and the
    // message about the selection has to win.
    const std::vector<Case> cases{
        {"all, empty list", true, 0, {}, false, false, "Please add source files."},
        {"all, output missing", true, 2, {0}, false, false, missing},
        {"all, output missing, beside source", true, 2, {}, false, true, missing},
        {"selected, empty list", false, 0, {}, false, false, "Please add source files."},
        {"selected, none checked, output missing", false, 3, {}, false, false, "Please select file(s) to convert."},
        {"selected, output missing", false, 3, {1}, false, false, missing},
    };
    for (const Case& c : cases) {
        OpenWindow();
        prompts->messages.clear();
        for (int row = 0; row < c.rows; ++row)
            AddBooks({QStringLiteral("r%1.mobi").arg(row)});
        for (int row : c.checked)
            window->List()->SetChecked(row, true);
        if (c.rows > 0)
            window->List()->SetText(0, CMyListCtrl::StatusColumn, "Finished");     // from an earlier run
        prompts->startFolders.clear();
        UseOutputFolder(c.outputExists ? OutFolder() : folder.filePath("missing"));
        if (c.saveBeside)
            QTest::mouseClick(window->Control(CPaginorDlg::SaveBesideRadio), Qt::LeftButton);

        prompts->questions.clear();
        if (c.convertAll)
            window->OnConvertAll();
        else
            window->OnConvertSelected();
        // Messages and questions are kept apart by the prompts. Joined into one list, they show
        // that there was one box in all, whichever kind it was.
        std::vector<QString> shown = prompts->messages;
        shown.insert(shown.end(), prompts->questions.begin(), prompts->questions.end());
        EXPECT_EQ(shown, std::vector<QString>{c.want}) << c.name;
        // New is the state of an engine that has not run a batch, so this also rules out one that
        // started and ended at once.
        EXPECT_EQ(engine->runState.load(), New) << c.name;
        EXPECT_FALSE(engine->IsWorkerRunning()) << c.name;
        // A command that starts nothing changes no row.
        if (c.rows > 0) {
            EXPECT_EQ(window->List()->Text(0, CMyListCtrl::StatusColumn), "Finished") << c.name;
        }
        // The window writes its settings as it goes, the output folder among them, so they are
        // cleared after it is destroyed. In the other order the next case would open with this
        // case's folder.
        DestroyWindow();
        ClearSettings();
    }
}

TEST_F(BatchTest, ConvertAllRunsThreeRowsWithStatesProgressAndModes)
{
    OpenWindow();
    std::vector<std::string> log;
    // Guards log in the sink and in the reads at the end, as a line may come from the worker's
    // thread.
    std::mutex logMutex;
    // Takes the sink away even when a failed ASSERT leaves the test early; otherwise later log
    // lines would be written into locals that are gone. It is declared after log and logMutex, so
    // it is destroyed before them.
    struct SinkReset {
        ~SinkReset() { SetDebugLogSink({}); }
    } sinkReset;
    SetDebugLogSink([&](std::string_view text) {
        std::lock_guard guard(logMutex);
        log.emplace_back(text);
    });
    Record();
    AddBooks({"one.mobi", "two.mobi", "three.mobi"});
    window->List()->SetChecked(0, true);
    window->List()->SetChecked(2, true);
    UseOutputFolder(OutFolder());

    window->OnConvertAll();
    // Convert All clears the check marks when it starts, unlike Convert Selected, which keeps
    // them.
    EXPECT_FALSE(window->List()->IsChecked(0) || window->List()->IsChecked(2));
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    // The sink goes first and the lock is taken after it, so that no further line is added while
    // log is read below.
    SetDebugLogSink({});
    std::lock_guard guard(logMutex);

    const QString books = folder.filePath("books/");
    EXPECT_EQ(engine->Converted(), (std::vector<std::string>{(books + "one.mobi").toStdString(),
                                                             (books + "two.mobi").toStdString(),
                                                             (books + "three.mobi").toStdString()}));
    EXPECT_EQ(engine->outputFolder, OutFolder().toStdString());
    EXPECT_EQ(Column(*window->List(), CMyListCtrl::StatusColumn), QStringList({"Finished", "Finished", "Finished"}));
    EXPECT_TRUE(prompts->messages.empty());

    // Six steps a book on a bar of 18: a running book moves it by its advances but never
    // fills its share; its end does.
    EXPECT_EQ(Bar()->maximum(), 18);
    // Each book makes six Processing reports. The first book has steps 0 to 6: its reports move
    // the bar to 1 up to 5, the sixth leaves it at 5, and Finished brings it to 6. The second book
    // goes on from there with 7 up to 11, and the third with 13 up to 17.
    EXPECT_EQ(BarAt(ItemState, Processing),
              (std::vector<int>{1, 2, 3, 4, 5, 5, 7, 8, 9, 10, 11, 11, 13, 14, 15, 16, 17, 17}));
    EXPECT_EQ(BarAt(ItemState, Finished), (std::vector<int>{6, 12, 18}));
    EXPECT_EQ(Bar()->text(), "3 of 3");
    EXPECT_EQ(window->windowTitle(), "Paginor");     // "Paginor - 2 of 3" only while the batch runs

    // Each row turns "Converting..." in converting mode, alone; the window is idle at the end.
    int converting = 0;
    for (const auto& shot : snapshots) {
        if (shot.event == ItemState && shot.value == Converting) {
            EXPECT_TRUE(shot.converting);
            EXPECT_EQ(shot.statuses[shot.index], "Converting...");
            ++converting;
        }
        if (shot.event == ItemState && shot.value == Waiting) {
            // Waiting is a state in the engine's log, checked below, but it shows no text in the
            // list.
            EXPECT_EQ(shot.statuses, QStringList({"", "", ""}));
        }
    }
    // The checks in the loop would all pass if no matching report had been recorded, so the count
    // proves that they ran for each of the three books.
    EXPECT_EQ(converting, 3);
    // The last book's full bar is still shown in converting mode; idle follows the pause.
    const auto last = std::find_if(snapshots.begin(), snapshots.end(),
                                   [](const Snapshot& s) { return s.value == Finished && s.index == 2; });
    ASSERT_NE(last, snapshots.end());
    EXPECT_TRUE(last->converting);
    // BatchEnded has already seen converting mode end, so the idle controls can be checked without
    // a further wait.
    EXPECT_FALSE(window->Control(CPaginorDlg::StopButton)->isVisible());
    EXPECT_TRUE(window->Control(CPaginorDlg::ConvertAllButton)->isVisible());
    EXPECT_TRUE(window->Control(CPaginorDlg::AddFilesButton)->isEnabled());

    std::string joined;
    // Joined so that the searches do not depend on how the text was divided between the calls of
    // the sink.
    for (const auto& text : log)
        joined += text;
    EXPECT_NE(joined.find("Convert started...\n"), std::string::npos);
    EXPECT_NE(joined.find("Item 0 state : Waiting...\n"), std::string::npos);
    EXPECT_NE(joined.find("Item 1 state : Converting...\n"), std::string::npos);
    EXPECT_NE(joined.find("Item 2 state : Finished\n"), std::string::npos);
    EXPECT_NE(joined.find("Convert finished...\n"), std::string::npos);
}

TEST_F(BatchTest, ConvertingModeDisablesTheCommandsAndTheLastBookKeepsTheBarFull)
{
    OpenWindow();
    AddBooks({"one.mobi"});
    UseOutputFolder(OutFolder());
    // Keeps the first job from ending, so the converting mode lasts for as long as the checks
    // need.
    engine->Hold(0);
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return window->IsConvertingMode(); }));
    for (int id : {CPaginorDlg::AddFilesButton, CPaginorDlg::AddFolderButton, CPaginorDlg::RemoveSelectedButton,
                   CPaginorDlg::RemoveAllButton, CPaginorDlg::BrowseButton, CPaginorDlg::SaveBesideRadio,
                   CPaginorDlg::CustomizeRadio, CPaginorDlg::OutputFolderEdit})
        EXPECT_FALSE(window->Control(id)->isEnabled()) << id;
    // The exceptions: help works during a batch, and a label has no command to lock.
    EXPECT_TRUE(window->Control(CPaginorDlg::HelpButton)->isEnabled());     // help stays at hand
    EXPECT_TRUE(window->Control(CPaginorDlg::OutputFolderLabel)->isEnabled());
    EXPECT_TRUE(window->Control(CPaginorDlg::StopButton)->isVisible());
    EXPECT_TRUE(window->Control(CPaginorDlg::ProgressBar)->isVisible());
    EXPECT_FALSE(window->Control(CPaginorDlg::ConvertAllButton)->isVisible());
    // A disabled image button shows its normal picture.
    EXPECT_EQ(static_cast<CxSkinButton*>(window->Control(CPaginorDlg::RemoveAllButton))->CurrentPictureId(), 159);

    // The title counts the books that are done, not the running one, so it begins with 0.
    EXPECT_EQ(window->windowTitle(), "Paginor - 0 of 1");
    // The pause starts once the window has taken the book's end, however late the test looks.
    QElapsedTimer pause;
    QObject::connect(window.get(), &CPaginorDlg::EngineEventHandled, window.get(), [&](int event, int, int value) {
        if (event == ItemState && value == Finished)
            pause.start();
    });
    // The clock is connected before the release, so the book's end cannot come before anyone
    // listens.
    engine->Release();
    ASSERT_TRUE(WaitFor([&] { return Bar()->value() == Bar()->maximum(); }));
    EXPECT_TRUE(window->IsConvertingMode());
    ASSERT_TRUE(WaitFor([&] { return !window->IsConvertingMode(); }));
    // The clock runs from the handled Finished report to the moment the test sees the idle mode.
    // Late polling can just lengthen that time, so the lower limit of 400 ms does not fail on a
    // slow machine.
    EXPECT_GE(pause.elapsed(), 400);
}

// The engine numbers its jobs from 0, while the list has its own rows: jobs 0 and 1 belong to rows
// 1 and 3 here. A status written under the job's number would land in row 0.
TEST_F(BatchTest, ConvertSelectedMapsJobsToTheCheckedRows)
{
    OpenWindow();
    Record();
    AddBooks({"r0.mobi", "r1.mobi", "r2.mobi", "r3.mobi", "r4.mobi"});
    window->List()->SetChecked(1, true);
    window->List()->SetChecked(3, true);
    UseOutputFolder(OutFolder());

    window->OnConvertSelected();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    EXPECT_EQ(engine->ItemCount(), 2);
    EXPECT_EQ(Column(*window->List(), CMyListCtrl::StatusColumn), QStringList({"", "Finished", "", "Finished", ""}));
    EXPECT_TRUE(window->List()->IsChecked(1) && window->List()->IsChecked(3));
    QStringList converting;
    for (const auto& shot : snapshots)
        if (shot.event == ItemState && shot.value == Converting)
            converting << shot.statuses.join('|');
    // Five statuses joined give four bars, so "|Converting...|||" means that just row 1 has a
    // text. In the second entry row 1 has finished before row 3 begins.
    EXPECT_EQ(converting, QStringList({"|Converting...|||", "|Finished||Converting...|"}));
    EXPECT_TRUE(prompts->messages.empty());
}

TEST_F(BatchTest, FailedAndRefusedRowsLetTheBatchGoOn)
{
    OpenWindow();
    AddBooks({"bad.mobi", "good.mobi"});
    // The list takes any file through AddSource; it is the engine that refuses this name when the
    // batch is built. The row therefore has no job, and its status stays empty.
    window->AddSource(MakeFile("books/notes.txt"), "notes.txt");     // the engine refuses it
    engine->failing = {"bad.mobi"};
    UseOutputFolder(OutFolder());
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    EXPECT_EQ(Column(*window->List(), CMyListCtrl::StatusColumn), QStringList({"Failed", "Finished", ""}));
    // The failed book counts as an item, the refused one does not: three rows, two items.
    EXPECT_EQ(engine->ItemCount(), 2);
    EXPECT_TRUE(prompts->messages.empty());

    // A batch of the refused row alone converts nothing; the window ends with its plain title.
    window->List()->SetChecked(2, true);
    window->OnConvertSelected();
    // The worker may end before the window has taken its last report.
    ASSERT_TRUE(WaitFor([&] { return !engine->IsWorkerRunning() && !window->IsConvertingMode(); }));
    // The two items of the batch before are gone, so a new batch starts from an empty engine list
    // even when it ends up with nothing to convert.
    EXPECT_EQ(engine->ItemCount(), 0);
    EXPECT_EQ(window->windowTitle(), "Paginor");
    EXPECT_EQ(Column(*window->List(), CMyListCtrl::StatusColumn), QStringList({"Failed", "Finished", ""}));
}

TEST_F(BatchTest, DroppedBooksAndFoldersAreAddedAsTheButtonsAddThem)
{
    OpenWindow();
    CMyListCtrl& list = *window->List();
    // 3000 bytes give "3" in the size column, so the comparison of the rows also shows that a drop
    // fills in the size.
    const QString a = MakeFile("books/a.mobi", 3000), b = MakeFile("books/b.mobi"), notes = MakeFile("books/notes.txt");
    MakeFile("shelf/c.mobi");
    MakeFile("shelf/D.MOBI");
    MakeFile("shelf/readme.txt");
    MakeFile("shelf/sub/e.mobi");
    const QString shelf = folder.filePath("shelf");
    // File, size and path of all rows, the columns that adding fills in.
    const auto rows = [&] {
        return QList<QStringList>{Column(list, CMyListCtrl::FileColumn), Column(list, CMyListCtrl::SizeColumn),
                                  Column(list, CMyListCtrl::PathColumn)};
    };

    prompts->files = {a, b};
    window->OnAddFiles();
    prompts->folder = shelf;
    window->OnAddFolder();
    // What the two buttons made of these files is kept as the pattern for the drops that follow,
    // order of the rows included.
    const QList<QStringList> byButtons = rows();
    ASSERT_EQ(list.rowCount(), 4);
    window->OnRemoveAll();

    // Two books, a folder and a file that is no MOBI book, dropped at once:
    // the books are added, the file is named.
    EXPECT_TRUE(DropPaths(list.viewport(), {a, b, shelf, notes}));
    // A dropped folder is read as "Add Folder" reads it: "readme.txt" and the book in "sub" are
    // passed over without a message, while "notes.txt", dropped by itself, is named.
    EXPECT_EQ(rows(), byButtons);
    EXPECT_EQ(prompts->messages, std::vector<QString>{"'notes.txt' is not a MOBI book."});
    prompts->messages.clear();

    // Dropped again, the books are refused in one box that names them.
    EXPECT_TRUE(DropPaths(list.viewport(), {b, shelf}));
    EXPECT_EQ(rows(), byButtons);
    EXPECT_EQ(prompts->messages, std::vector<QString>{"3 books are already added:\n  b.mobi\n  c.mobi\n  D.MOBI"});
    // One book alone: the short message.
    prompts->messages.clear();
    EXPECT_TRUE(DropPaths(list.viewport(), {a}));
    EXPECT_EQ(prompts->messages, std::vector<QString>{"'a.mobi' is already added."});
    // Many books: a dozen names, then how many more.
    prompts->messages.clear();
    QStringList many;
    // Two digits with a leading zero, m01 to m15, so that the order by name is also the order by
    // number.
    for (int book = 1; book <= 15; ++book)
        many << MakeFile(QStringLiteral("many/m%1.mobi").arg(book, 2, 10, QLatin1Char('0')));
    // Puts the fifteen books into the list first, so each book found in the dropped folder is a
    // duplicate.
    window->AddBooksFrom(many);
    ASSERT_TRUE(DropPaths(list.viewport(), {folder.filePath("many")}));
    ASSERT_EQ(prompts->messages.size(), 1u);
    EXPECT_TRUE(prompts->messages[0].startsWith("15 books are already added:\n  m01.mobi\n"));
    // Twelve names are listed and 15 - 12 = 3 are left for the last line.
    EXPECT_TRUE(prompts->messages[0].endsWith("\n  m12.mobi\n  and 3 more"));

    // Text that names no file is not taken.
    QMimeData text;
    // The text is a valid path, but the mime data carries it as plain text without a URL, and the
    // enter event has to stay ignored.
    text.setText(a);
    QDragEnterEvent enter(list.viewport()->rect().center(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    // While a batch runs a dropped book goes to the end of the list, for the next batch.
    engine->Hold(0);
    UseOutputFolder(OutFolder());
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return engine->IsWaitingHeld(); }));
    EXPECT_TRUE(DropPaths(list.viewport(), {MakeFile("later/f.mobi")}));
    // Four books from the first drop, fifteen from "many" and this one make 20, so the new row has
    // index 19.
    EXPECT_EQ(list.rowCount(), 20);
    EXPECT_EQ(list.Text(19, CMyListCtrl::FileColumn), "f.mobi");
    engine->Release();
    // Waits for the end so that the test does not leave with a batch still running.
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
}

TEST_F(BatchTest, FailedRowsShowWhyInTheStatusAndTheTooltip)
{
    // The real engine and tools: each of these books fails in the first tool or before it.
    const QString data = folder.filePath("data");
    QDir().mkpath(data);
    // Set before the window and its engine are built, so that data looked for through the XDG
    // folder lands in the test's own folder and not in the user's.
    qputenv("XDG_DATA_HOME", data.toUtf8());
    SetCoreFolder(std::string(PAGINOR_BUILD_DIR) + "/core");
    const QString corpus = QStringLiteral(PAGINOR_CORPUS_DIR);
    QFile::copy(corpus + "/sample-encrypted.mobi", folder.filePath("sample-encrypted.mobi"));
    QFile letter(folder.filePath("letter.mobi"));
    ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
    // The name ends in ".mobi", so the letter gets past a check by name and has to be recognised
    // by its content.
    letter.write("Dear reader,\nthis is a letter, not a book.\n");
    letter.close();
    QFile whole(corpus + "/sample-cp1252.mobi");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile truncated(folder.filePath("truncated.mobi"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    // Cut where its first text record would begin: no text is left.
    const auto at = [&bytes](int index) { return static_cast<unsigned char>(bytes[index]); };
    // Bytes 86 to 89 are put together high byte first: 00 00 0C 10 would give 0x0C10 = 3088, and
    // the first 3088 bytes would be kept. The cast to unsigned char matters, since a byte such as
    // 0x90 would otherwise be widened to a negative number and set all higher bits.
    truncated.write(bytes.left(at(86) << 24 | at(87) << 16 | at(88) << 8 | at(89)));
    truncated.close();

    // Built by hand around the real engine, which the window then owns. The fixture's pointer to a
    // test engine is not set here, so the waits below go through window->Engine().
    window = std::make_unique<CPaginorDlg>(std::make_unique<ZazoVaviEng>(), prompts);
    window->show();
    CMyListCtrl& list = *window->List();
    for (const char* name : {"sample-encrypted.mobi", "letter.mobi", "truncated.mobi"})
        window->AddSource(folder.filePath(name), name);
    const auto runBatch = [&](const QString& output) {
        UseOutputFolder(output);
        window->OnConvertAll();
        return WaitFor([&] { return !window->Engine().IsWorkerRunning() && !window->IsConvertingMode(); });
    };
    // The tooltips of all cells in a row, since the reason should appear wherever in the row the
    // mouse rests.
    const auto toolTips = [&](int row) {
        QStringList tips;
        for (int column = 0; column < list.columnCount(); ++column)
            tips << list.item(row, column)->toolTip();
        return tips;
    };

    ASSERT_TRUE(runBatch(OutFolder()));
    EXPECT_EQ(Column(list, CMyListCtrl::StatusColumn),
              QStringList({"Failed: protected by DRM", "Failed: not a MOBI book", "Failed: damaged"}));
    // QStringList(4, text) is four equal entries, one per column. The status has the short form of
    // the reason, the tooltip the full sentence.
    EXPECT_EQ(toolTips(0), QStringList(4, "the book is protected by DRM and cannot be converted"));
    EXPECT_EQ(toolTips(1), QStringList(4, "not a MOBI book"));
    EXPECT_EQ(toolTips(2), QStringList(4, "the book is damaged: it is truncated"));

    EXPECT_TRUE(prompts->messages.empty());

    // The window and its engine go before the folders they work with are reset. The core folder
    // and the environment belong to the whole process and would otherwise carry over into the next
    // test.
    window.reset();
    SetCoreFolder({});
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(BatchTest, OverwriteAnsweredNoSkipsTheRowWhichCountsAsDone)
{
    OpenWindow();
    Record();
    AddBooks({"a.mobi", "b.mobi", "c.mobi"});
    const QString out = OutFolder();
    // "b.epub" is the name that the second book would be converted to, so the batch has to ask
    // about that row and no other.
    QFile existing(out + "/b.epub");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    UseOutputFolder(out);

    // While the question waits, its row says so.
    QString statusAtQuestion;
    // Runs while the box is up, before the answer counts; the status is replaced as soon as the
    // question is answered.
    prompts->onBox = [&](const QString&) { statusAtQuestion = window->List()->Text(1, CMyListCtrl::StatusColumn); };
    bool convertingAtQuestionEnd = false;
    // -1 cannot be a row count, so the check below also fails if the handler was never reached.
    int rowsAfterCommands = -1;
    QObject::connect(window.get(), &CPaginorDlg::EngineEventHandled, window.get(), [&](int event, int, int) {
        if (event != AskOverwrite)
            return;
        convertingAtQuestionEnd = window->IsConvertingMode();
        // The batch goes on: the convert and remove commands do nothing.
        window->OnRemoveAll();
        // These calls come from inside the handling of a report, while the batch is still running.
        // If they were obeyed, the rows that the remaining jobs belong to would be gone.
        window->OnConvertAll();
        rowsAfterCommands = window->List()->rowCount();
    });
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));

    EXPECT_EQ(prompts->questions,
              std::vector<QString>{"'" + out + "/b.epub' already exists.\nDo you want to replace it?"});
    EXPECT_EQ(statusAtQuestion, "Waiting for your answer");
    EXPECT_TRUE(convertingAtQuestionEnd);
    EXPECT_EQ(rowsAfterCommands, 3);
    EXPECT_TRUE(prompts->messages.empty());
    EXPECT_EQ(Column(*window->List(), CMyListCtrl::StatusColumn),
              QStringList({"Finished", "Skipped (kept the existing EPUB)", "Finished"}));
    const QString books = folder.filePath("books/");
    // "b.mobi" never reached the converter: the question comes before the work, not after it.
    EXPECT_EQ(engine->Converted(),
              (std::vector<std::string>{(books + "a.mobi").toStdString(), (books + "c.mobi").toStdString()}));
    // The same QFile is opened again, now for reading, to show that the old content is untouched.
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "old");
    // The skipped book counts as done: a, b and c each take six steps of the bar's 18.
    EXPECT_EQ(BarAt(AskOverwrite, OverwriteAskOrLater), std::vector<int>{6});
    // The engine reports the skipped book as Stopped, the same state as after a user's stop. The
    // row's text, "Skipped (kept the existing EPUB)", is what tells the two apart.
    EXPECT_EQ(BarAt(ItemState, Stopped), std::vector<int>{12});
    EXPECT_EQ(BarAt(ItemState, Finished), (std::vector<int>{6, 18}));
    // "b.mobi" makes no Processing reports, so the values jump from 5 for the first book to 13 for
    // the third.
    EXPECT_EQ(BarAt(ItemState, Processing), (std::vector<int>{1, 2, 3, 4, 5, 5, 13, 14, 15, 16, 17, 17}));
}

TEST_F(BatchTest, OverwriteAnsweredYesConvertsTheRow)
{
    OpenWindow();
    AddBooks({"a.mobi"});
    const QString out = OutFolder();
    // Opening creates an empty file, and the temporary closes it at the end of the statement. That
    // the file exists is enough to bring up the question.
    QFile(out + "/a.epub").open(QIODevice::WriteOnly);
    UseOutputFolder(out);
    // Answers are used up one by one; with none left a question is answered No.
    prompts->answers = {true};
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    EXPECT_EQ(prompts->questions.size(), 1u);
    EXPECT_EQ(engine->Converted().size(), 1u);
    EXPECT_EQ(window->List()->Text(0, CMyListCtrl::StatusColumn), "Finished");
}

TEST_F(BatchTest, StopDuringTheSecondOfFourJobs)
{
    OpenWindow();
    Record();
    AddBooks({"a.mobi", "b.mobi", "c.mobi", "d.mobi"});
    UseOutputFolder(OutFolder());
    // Holds the second job, which has index 1, so the stop comes with one book done, one running
    // and two waiting.
    engine->Hold(1);
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return engine->IsWaitingHeld(); }));
    // The worker goes on while the window takes its reports.
    ASSERT_TRUE(WaitFor([&] { return window->List()->Text(1, CMyListCtrl::StatusColumn) == "Converting..."; }));

    window->OnStop();       // answered No: nothing changes
    EXPECT_EQ(engine->runState.load(), Converting);
    EXPECT_TRUE(window->IsConvertingMode());

    prompts->answers = {true};
    window->OnStop();
    EXPECT_EQ(prompts->questions,
              (std::vector<QString>{"Are you sure that you want to stop?", "Are you sure that you want to stop?"}));
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));

    EXPECT_EQ(Column(*window->List(), CMyListCtrl::StatusColumn),
              QStringList({"Finished", "Stopped", "Stopped", "Stopped"}));
    // The stop was the user's own: no second box after the question; the line
    // under the list counts the stopped books.
    EXPECT_TRUE(prompts->messages.empty());
    EXPECT_TRUE(window->SummaryBar()->Text().startsWith("1 finished, 0 failed, 0 skipped, 3 stopped in "))
        << window->SummaryBar()->Text().toStdString();
    EXPECT_EQ(engine->runState.load(), Stopped);
    // Two books were begun, so both count as passed to the converter, although the second ended as
    // Stopped. The last two were not begun at all.
    EXPECT_EQ(engine->Converted().size(), 2u);
}

TEST_F(BatchTest, ClosingDuringABatchAsksToStopAndQuits)
{
    OpenWindow();
    AddBooks({"a.mobi", "b.mobi"});
    const QString out = OutFolder();
    UseOutputFolder(out);
    engine->Hold(0);
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return engine->IsWaitingHeld(); }));

    // No: the window stays and the batch goes on.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(prompts->questions, std::vector<QString>{"Stop converting and quit?"});
    EXPECT_EQ(engine->runState.load(), Converting);

    // Yes: the window goes at once, the batch stops without a further box, the worker ends.
    prompts->answers = {true};
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    // The window is hidden but not yet destroyed, so the engine can still be asked whether its
    // worker has ended.
    ASSERT_TRUE(WaitFor([&] { return !engine->IsWorkerRunning(); }));
    EXPECT_EQ(engine->runState.load(), Stopped);
    EXPECT_EQ(engine->Converted().size(), 1u);
    DestroyWindow();
    EXPECT_TRUE(prompts->messages.empty());
    EXPECT_EQ(prompts->questions.size(), 2u);
    // Closing in the middle of a batch still writes the settings.
    EXPECT_EQ(QSettings("Quillmark", "paginor").value("OutputPath").toString(), out);

    // After a batch the window closes without a question.
    OpenWindow();
    AddBooks({"a.mobi"});
    UseOutputFolder(out);
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    EXPECT_TRUE(window->close());
    EXPECT_EQ(prompts->questions.size(), 2u);
}

TEST_F(BatchTest, ClosingWhileAStopIsPendingQuitsWithoutAQuestion)
{
    OpenWindow();
    AddBooks({"a.mobi", "b.mobi"});
    UseOutputFolder(OutFolder());
    // With ignoreStop the held job stays held after the stop, so the engine stays in StopRequested
    // for as long as the test needs. Without it the worker could end before the window is closed.
    engine->Hold(0, /*ignoreStop=*/true);      // a tool that takes its time to notice
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return engine->IsWaitingHeld(); }));
    prompts->answers = {true};
    window->OnStop();
    ASSERT_EQ(engine->runState.load(), StopRequested);

    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(prompts->questions, std::vector<QString>{"Are you sure that you want to stop?"});
    // Nothing else lets the job go here, so without this call the wait below would run into its
    // time limit.
    engine->Release();
    ASSERT_TRUE(WaitFor([&] { return !engine->IsWorkerRunning(); }));
    DestroyWindow();
    EXPECT_TRUE(prompts->messages.empty());
}

// A closed terminal, a logout or kill: the batch stops without a question
// or a box, the window ends, and the worker has ended when it is gone.
TEST_F(BatchTest, StopSignalsEndTheBatchAndTheWindow)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        OpenWindow();
        AddBooks({"a.mobi", "b.mobi"});
        UseOutputFolder(OutFolder());
        engine->Hold(0);
        // Has to exist before the signal is raised: the default action of each of these three
        // signals is to end the process, and the test program with it. It is made anew for each
        // signal and listens for as long as this round lasts.
        CStopSignals stopSignals([this] { window->EndOnSignal(); });
        window->OnConvertAll();
        ASSERT_TRUE(WaitFor([&] { return engine->IsWaitingHeld(); }));

        std::raise(signal);
        // The handling may need the event loop, so the test waits for its effect instead of
        // expecting it as soon as raise returns.
        ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
        ASSERT_TRUE(WaitFor([&] { return !engine->IsWorkerRunning(); }));
        EXPECT_EQ(engine->runState.load(), Stopped);
        EXPECT_EQ(engine->Converted().size(), 1u);
        DestroyWindow();
        EXPECT_TRUE(prompts->messages.empty());
        EXPECT_TRUE(prompts->questions.empty());
        prompts->messages.clear();
        // The closed window has stored its settings, so they are cleared to give the next signal
        // the same start.
        ClearSettings();
    }
}

TEST_F(BatchTest, DestroyingTheWindowDuringABatchEndsTheWorkerFirst)
{
    OpenWindow();
    AddBooks({"a.mobi", "b.mobi"});
    UseOutputFolder(OutFolder());
    engine->Hold(0, /*ignoreStop=*/true);
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return engine->IsWaitingHeld(); }));
    // Let go of the job a moment later, from another thread, while the window is being destroyed.
    TestEngine* running = engine;
    // The release has to come from another thread, because this one is blocked in the window's
    // destruction until the worker ends. The 200 ms give the destruction time to begin while the
    // job is still held.
    std::thread release([running] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        running->Release();
    });
    // The window owns the engine, so the fixture's pointer would dangle after the reset. The
    // thread uses its own copy, which stays valid because the window cannot finish its destruction
    // before the held job is let go.
    engine = nullptr;
    window.reset();
    // A std::thread that is destroyed without being joined ends the program.
    release.join();
    EXPECT_TRUE(prompts->messages.empty());
}

TEST_F(WindowTest, SettingsAndPlacementComeBackAtTheNextStart)
{
    {
        // The page size has no control in this test. It is stored beforehand to show that the
        // window hands back settings that it was just given. The block ends the QSettings object,
        // which writes the values out before the window reads them.
        QSettings store("Quillmark", "paginor");
        store.setValue("PageWidth", 148);
        store.setValue("PageHeight", 210);
    }
    CPaginorDlg& first = OpenWindow();
    first.move(40, 30);
    first.resize(900, 700);
    static_cast<QLineEdit*>(first.Control(CPaginorDlg::OutputFolderEdit))->setText("/typed/at/exit");
    DestroyWindow();
    {
        QSettings store("Quillmark", "paginor");
        EXPECT_EQ(store.value("OutputPath").toString(), "/typed/at/exit");
        EXPECT_EQ(store.value("PageWidth").toInt(), 148);
        EXPECT_EQ(store.value("PageHeight").toInt(), 210);
        EXPECT_EQ(store.value("Maximized").toInt(), 0);
        // The right and bottom edges are stored as position plus size: 40 + 900 = 940 and 30 + 700
        // = 730. QRect::right() of the same window would be 939, so code that mixes the two loses
        // a pixel at each start.
        EXPECT_EQ(QRect(QPoint(store.value("Left").toInt(), store.value("Top").toInt()),
                        QPoint(store.value("Right").toInt(), store.value("Bottom").toInt())),
                  QRect(QPoint(40, 30), QPoint(940, 730)));
    }

    CPaginorDlg& restored = OpenWindow();
    EXPECT_EQ(restored.pos(), QPoint(40, 30));
    EXPECT_EQ(restored.size(), QSize(900, 700));
    EXPECT_EQ(restored.OutputFolderText(), "/typed/at/exit");
    // Start after start it stays where it was: it never creeps up by its title bar.
    for (int start = 0; start < 3; ++start) {
        DestroyWindow();
        CPaginorDlg& again = OpenWindow();
        // The frame with its title bar is known once the window is really on the screen; before
        // that, frameGeometry can equal the bare window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
        EXPECT_EQ(again.frameGeometry().topLeft(), QPoint(40, 30)) << start;
        EXPECT_EQ(again.size(), QSize(900, 700)) << start;
    }
    CPaginorDlg& second = *window;
    // Maximised at exit: the normal placement stays saved, the next start maximises.
    second.setWindowState(Qt::WindowMaximized);
    DestroyWindow();
    {
        QSettings store("Quillmark", "paginor");
        EXPECT_EQ(store.value("Maximized").toInt(), 1);
        // Still 40 + 900, the edge of the normal window and not that of the maximised one.
        EXPECT_EQ(store.value("Right").toInt(), 940);
    }
    CPaginorDlg& third = OpenWindow();
    EXPECT_TRUE(third.windowState() & Qt::WindowMaximized);
    DestroyWindow();

    // A negative edge is raised to 0; the saved size is kept.
    ClearSettings();
    {
        QSettings store("Quillmark", "paginor");
        store.setValue("Left", -20);
        store.setValue("Top", -10);
        store.setValue("Right", 880);
        store.setValue("Bottom", 690);
    }
    CPaginorDlg& fourth = OpenWindow();
    // The stored edges are 880 - (-20) = 900 and 690 - (-10) = 700 apart. The window is moved to
    // (0, 0) with that full size; raising just the left and top edges would have cut it to 880 x
    // 690.
    EXPECT_EQ(fourth.pos(), QPoint(0, 0));
    EXPECT_EQ(fourth.size(), QSize(900, 700));
}

TEST_F(WindowTest, LibraryMessagesBecomeErrorBoxesThatHoldTheCaller)
{
    OpenWindow();
    // Atomic because the worker's thread writes it and this thread reads it.
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        ShowUserMessage("The book is protected.");
        returned = true;
    });
    // The box belongs to the window's thread, which is this one, so the event loop in WaitFor has
    // to run for the worker's call to return. A plain join here would leave both threads waiting
    // for each other.
    ASSERT_TRUE(WaitFor([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(prompts->errors, std::vector<QString>{"The book is protected."});
    // The same call from the window's own thread must show the box directly; waiting there for its
    // own event loop would never end.
    ShowUserMessage("On the window's thread.");
    EXPECT_EQ(prompts->errors.size(), 2u);

    DestroyWindow();
    ShowUserMessage("After the window.");     // nobody listens any more
    EXPECT_EQ(prompts->errors.size(), 2u);
}

TEST_F(WindowTest, HelpMenuF1AndTheLinkOpenTheHomePageOrSayWhereItIs)
{
    // Stored before the window opens, so that it comes up with this address.
    QSettings("Quillmark", "paginor").setValue("HomePage", "http://home.test/");
    CPaginorDlg& dlg = OpenWindow();
    // Key presses and the menu need an active window, and activation takes effect later, hence the
    // wait.
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));

    // The Help button opens its menu: Help and About.
    QTest::mouseClick(dlg.Control(CPaginorDlg::HelpButton), Qt::LeftButton);
    QMenu* menu = dlg.HelpMenu();
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << action->text();
    EXPECT_EQ(entries, QStringList({"Paginor &Help", "&About Paginor"}));
    menu->actions().front()->trigger();
    menu->close();
    EXPECT_EQ(prompts->opened, std::vector<QString>{"http://home.test/"});

    // F1, and the link.
    QTest::keyClick(dlg.List(), Qt::Key_F1);
    auto* link = static_cast<QLabel*>(dlg.Control(CPaginorDlg::HomeLink));
    EXPECT_EQ(link->toolTip(), "http://home.test/");
    // Sends the label's signal itself, so the test does not depend on where the link's text is
    // drawn.
    emit link->linkActivated("http://home.test/");
    // Three equal entries: one from the menu, one from F1 and one from the link.
    EXPECT_EQ(prompts->opened, std::vector<QString>(3, "http://home.test/"));
    EXPECT_TRUE(prompts->messages.empty());

    // With no web browser a box says so and names the address.
    prompts->noBrowser = true;
    QTest::keyClick(dlg.List(), Qt::Key_F1);
    EXPECT_EQ(prompts->messages,
              std::vector<QString>{"No web browser could be opened.\nPaginor's help is at http://home.test/"});

    // "About Paginor" shows the about box.
    QString aboutTitle;
    // The about box is modal, so trigger() below does not return until it is closed. The timer is
    // set up first and fires inside the box's own event loop, reads the title and closes it. With
    // no box open the title stays empty and the check fails.
    QTimer::singleShot(0, &dlg, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            aboutTitle = box->windowTitle();
            box->close();
        }
    });
    menu->actions().back()->trigger();
    EXPECT_EQ(aboutTitle, "About Paginor");
}

// The desktop's opener: xdg-open from PATH; missing, or ending with a failure, is no browser.
TEST_F(WindowTest, DesktopOpenerFailsWithoutABrowser)
{
    // Kept to be put back in each round, as PATH belongs to the whole process.
    const QByteArray path = qgetenv("PATH");
    const QString bin = folder.filePath("bin");
    QDir().mkpath(bin);
    struct Case {
        const char* name;
        const char* script;     // nullptr: no xdg-open at all
        bool fails;
    };
    for (const Case& c : std::vector<Case>{{"no opener", nullptr, true},
                                           {"opener without a browser", "#!/bin/sh\necho no method >&2\nexit 3\n", true},
                                           {"opener with a browser", "#!/bin/sh\nexit 0\n", false}}) {
        // Removes the script of the round before, so that the case without an opener really has
        // none.
        QFile::remove(bin + "/xdg-open");
        if (c.script) {
            QFile opener(bin + "/xdg-open");
            ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
            opener.write(c.script);
            // Closed before it is run: the text has to be on disk, and Linux refuses to execute a
            // file that is still open for writing.
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The search path is this one folder, so an opener installed on the machine is not found.
        // The scripts name /bin/sh in full and use just the shell's own commands, so they run with
        // it all the same.
        qputenv("PATH", bin.toUtf8());
        CDesktopPrompts desktop;
        int failures = 0;
        // A web address, and an EPUB or folder: the same opener, the same failure.
        desktop.OpenAddress("http://home.test/", [&] { ++failures; });
        desktop.OpenPath(folder.path(), [&] { ++failures; });
        qputenv("PATH", path);
        // With a working opener there is nothing to wait for, since the count is right from the
        // start. The half second gives a wrong failure report time to arrive.
        QTest::qWait(c.fails ? 0 : 500);
        EXPECT_TRUE(WaitFor([&] { return failures == (c.fails ? 2 : 0); })) << c.name;
        QTest::qWait(100);
        // Checked again after a further pause, as WaitFor stops at the second failure and would
        // miss a third.
        EXPECT_EQ(failures, c.fails ? 2 : 0) << c.name;
    }
}

TEST(AboutBox, ShowsProductAndVersion)
{
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About Paginor");
    EXPECT_EQ(about.ProductLine(), "Paginor 1.0");
    // The labels are found by their object names, which here are numbers written as text.
    auto* product = about.findChild<QLabel*>("1020");
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->text(), "Paginor 1.0");
    auto* icon = about.findChild<QLabel*>("1021");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    // A program under the AGPL says so, and keeps no rights it does not have.
    auto* licence = about.findChild<QLabel*>("licence");
    ASSERT_NE(licence, nullptr);
    EXPECT_TRUE(licence->text().contains("GNU Affero General Public License")) << licence->text().toStdString();
    EXPECT_TRUE(licence->text().contains("WARRANTY"));
    for (const QLabel* label : about.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("All rights reserved")) << label->text().toStdString();
}

// "Selected" means the checked rows; with none checked, the highlighted ones.
TEST_F(BatchTest, SelectedCommandsTakeHighlightedRowsWhenNoneIsChecked)
{
    OpenWindow();
    CMyListCtrl& list = *window->List();
    AddBooks({"a.mobi", "b.mobi", "c.mobi", "d.mobi"});
    UseOutputFolder(OutFolder());
    list.SetText(0, CMyListCtrl::StatusColumn, "Finished");      // from an earlier batch

    // Nothing checked or highlighted: the message, and no row changes.
    list.clearSelection();
    window->OnConvertSelected();
    EXPECT_EQ(prompts->messages, std::vector<QString>{"Please select file(s) to convert."});
    EXPECT_EQ(Column(list, CMyListCtrl::StatusColumn), QStringList({"Finished", "", "", ""}));

    // Rows 2 and 4 highlighted: only they are converted; row 1 keeps its status.
    list.selectRow(1);
    // selectRow gives up the earlier selection, so the second row is added through the selection
    // model. Select keeps what is already highlighted, and Rows extends the one index to its whole
    // row.
    list.selectionModel()->select(list.model()->index(3, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window->OnConvertSelected();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    EXPECT_EQ(Column(list, CMyListCtrl::StatusColumn), QStringList({"Finished", "Finished", "", "Finished"}));
    EXPECT_EQ(engine->Converted().size(), 2u);

    // A checked row wins over the highlighted ones.
    list.SetChecked(2, true);
    window->OnConvertSelected();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    // The engine's list of converted books goes on over the batches of a test: two from the batch
    // before and one from this.
    EXPECT_EQ(engine->Converted().size(), 3u);
    EXPECT_EQ(engine->Converted().back(), folder.filePath("books/c.mobi").toStdString());

    // Remove Selected the same way; Ctrl+A then Remove Selected empties the
    // list, after the question " Remove All" asks of rows with results, and
    // the summary goes with them.
    list.SetChecked(2, false);
    list.clearSelection();
    list.selectRow(0);
    window->OnRemoveSelected();
    EXPECT_EQ(Column(list, CMyListCtrl::FileColumn), QStringList({"b.mobi", "c.mobi", "d.mobi"}));
    // Makes sure that there is a summary now, so the check for an empty one at the end means
    // something.
    ASSERT_FALSE(window->SummaryBar()->Text().isEmpty());
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    prompts->questions.clear();
    // No answer is loaded, so the question is answered No and the rows must stay.
    QTest::mouseClick(window->Control(CPaginorDlg::RemoveSelectedButton), Qt::LeftButton);     // No
    const QString question = "Remove all 3 books from the list, with what their conversion showed?";
    EXPECT_EQ(prompts->questions, std::vector<QString>{question});
    EXPECT_EQ(list.rowCount(), 3);
    prompts->answers = {true};
    // The Delete key does the same as the button, with the same question, this time answered Yes.
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(prompts->questions, (std::vector<QString>{question, question}));
    EXPECT_EQ(window->SummaryBar()->Text(), "");
    // The one message is the request to select files from the start of the test; none of the
    // removals added another.
    EXPECT_EQ(prompts->messages.size(), 1u);
}

TEST_F(BatchTest, FolderBoxFollowsTheOutputChoiceAfterABatch)
{
    OpenWindow();
    AddBooks({"a.mobi"});
    // The output box is left as it is on a first start, at the home folder. That folder exists, so
    // the check for a missing output folder lets the batch start.
    QTest::mouseClick(window->Control(CPaginorDlg::SaveBesideRadio), Qt::LeftButton);
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    EXPECT_EQ(window->List()->Text(0, CMyListCtrl::StatusColumn), "Finished");
    // Converting mode disables these controls, and its end must not simply enable them all: the
    // box and "Browse..." follow the radio button, while the radio buttons themselves come back.
    EXPECT_FALSE(window->Control(CPaginorDlg::OutputFolderEdit)->isEnabled());
    EXPECT_FALSE(window->Control(CPaginorDlg::BrowseButton)->isEnabled());
    EXPECT_TRUE(window->Control(CPaginorDlg::CustomizeRadio)->isEnabled());

    QTest::mouseClick(window->Control(CPaginorDlg::CustomizeRadio), Qt::LeftButton);
    UseOutputFolder(OutFolder());
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return BatchEnded(); }));
    EXPECT_TRUE(window->Control(CPaginorDlg::OutputFolderEdit)->isEnabled());
    EXPECT_TRUE(window->Control(CPaginorDlg::BrowseButton)->isEnabled());
}

// One box naming the folder and the system's reason, and nothing starts.
TEST_F(BatchTest, UnwritableDestinationIsRefusedBeforeTheBatch)
{
    OpenWindow();
    AddBooks({"a.mobi", "b.mobi"});
    window->List()->SetText(0, CMyListCtrl::StatusColumn, "Finished");
    const UnwritableFolder locked = MakeUnwritableFolder(folder.path().toStdString());
    // An empty reason means that the folder can be written after all, for instance by a user with
    // special rights. The test stops there, as the refusals it looks for could not happen.
    ASSERT_FALSE(locked.reason.empty()) << locked.path << " can be written";
    const QString lockedPath = QString::fromStdString(locked.path);
    const QString reason = QString::fromStdString(locked.reason);

    // Three commands are tried with the folder locked: Convert All, Convert Selected, and Convert
    // All with the books saved beside their sources. Each should add one message, in this order.
    UseOutputFolder(lockedPath);
    window->OnConvertAll();
    window->List()->SetChecked(1, true);
    window->OnConvertSelected();
    // Beside the books: a row whose folder cannot be written.
    window->AddSource(lockedPath + "/c.mobi", "c.mobi");
    QTest::mouseClick(window->Control(CPaginorDlg::SaveBesideRadio), Qt::LeftButton);
    // A good output folder now, so the third refusal can come just from the folder of the new row.
    UseOutputFolder(OutFolder());
    window->OnConvertAll();
    // The folder is unlocked before the checks, so that it can be deleted with the test's folder
    // whatever they find.
    ReleaseUnwritableFolder(locked);

    const QString refused = "Paginor cannot write into the output folder '" + lockedPath + "': " + reason
        + ".\nPlease choose another output folder.";
    EXPECT_EQ(prompts->messages,
              (std::vector<QString>{refused, refused,
                                    "Paginor cannot write beside the books in '" + lockedPath + "': " + reason
                                        + ".\nPlease choose an output folder."}));
    EXPECT_EQ(engine->runState.load(), New);
    EXPECT_FALSE(engine->IsWorkerRunning());
    EXPECT_EQ(engine->ItemCount(), 0);
    EXPECT_EQ(Column(*window->List(), CMyListCtrl::StatusColumn), QStringList({"Finished", "", ""}));
    // A Convert All that starts clears the check marks; a refused one has to leave them as they
    // were.
    EXPECT_TRUE(window->List()->IsChecked(1));
}

// The replace question of the desktop: Escape answers No.
TEST(DesktopPrompts, EscapeAnswersNoToTheReplaceQuestion)
{
    CDesktopPrompts desktop;
    // The box is tried in both forms, since the additional buttons for all books could change
    // which button Escape stands for.
    for (const bool offerAll : {false, true}) {
        QString text;
        int buttons = 0;
        // AskReplace does not return while its box is open, so the timer is set up first and acts
        // inside the box's event loop. It copies the text and the number of buttons, because the
        // box is gone by the time they are checked.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            text = static_cast<QMessageBox*>(box)->text();
            buttons = static_cast<int>(static_cast<QMessageBox*>(box)->buttons().size());
            QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_EQ(desktop.AskReplace(nullptr, "'x.epub' already exists.", offerAll), CUserPrompts::ReplaceNo);
        EXPECT_EQ(text, "'x.epub' already exists.");
        // The offer for all books adds two buttons to the plain pair, so Escape has to find No
        // among four.
        EXPECT_EQ(buttons, offerAll ? 4 : 2);
    }
}
