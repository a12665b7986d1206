/*
 * Carries out what the user does in the main window, between the row list, the batch, the engine
 * and the view. Adding commands fill an AddResult that Report shows; converting commands first
 * take over the typed output folder and then hand on to the batch. Commands that remove rows or
 * begin a batch do nothing while the window is busy. Settings are loaded by the constructor and
 * saved by TearDown, which also sets the flags that keep late callbacks from showing boxes.
 */
#include "app/logic/PaginorWindow.h"

#include "app/logic/SettingsStore.h"
#include "app/logic/WindowPrompts.h"
#include "app/logic/WindowTexts.h"
#include "app/logic/WindowThread.h"
#include "app/logic/WindowView.h"
#include "base/Platform.h"
#include "base/PathUtils.h"
#include "base/UserMessage.h"

#include <algorithm>
#include <filesystem>

namespace {

// A leading "~" is the home folder, and so is the start of a relative path.
std::string AbsoluteFolder(const std::string& typed)
{
    // Empty stays empty, so no folder typed does not turn into the home folder.
    if (typed.empty())
        return typed;
    const std::string home = HomeFolder();
    if (typed == "~")
        return home;
    // Only the tilde is cut and its slash kept: "~/Books" becomes the home folder plus "/Books". A
    // name such as "~old" is no shorthand and is taken as a relative path below.
    if (typed.rfind("~/", 0) == 0)
        return home + typed.substr(1);
    if (IsAbsolutePath(typed))
        return typed;
    // With the home folder "/home/u", "Books/../Out/" becomes "/home/u/Out/", and the loop then
    // cuts the last slash. The size test keeps a bare "/" whole.
    std::string whole = PathText((PathOf(home) / PathOf(typed)).lexically_normal());
    while (whole.size() > 1 && whole.back() == '/')
        whole.pop_back();
    return whole;
}

} // namespace

PaginorWindow::PaginorWindow(ZazoVaviEng& engine, WindowPrompts& prompts, WindowThread& thread, WindowView& view,
                             SettingsStore& store)
    : engine(engine)
    , prompts(prompts)
    , thread(thread)
    , view(view)
    , store(store)
    , rows(engine, view)
    , batch(engine, rows, options, output, prompts, thread, view)
    , alive(std::make_shared<std::atomic<bool>>(true))
{
    options.Load(store);
    // The output choice lives in output while the window runs and goes back into options only in
    // TearDown.
    output.folder = options.OutputPath;
    output.besideSource = options.SaveBesideSource;
    engine.saveBesideSource = output.besideSource;
    booksFolder = options.BooksFolder;
    // The library's messages become error boxes; a worker waits for the box.
    SetUserMessageHandler([this, flag = alive](const std::string& message) {
        // The handler holds its own share of the flag, so the flag can be read even after the
        // window is gone; nothing of the window is touched before this test.
        if (!*flag)
            return;
        // On the window's own thread the box is shown directly. The other branch captures the
        // message by reference, which holds only because Run returns after the call is done.
        if (this->thread.IsCurrent())
            ShowError(message);
        else
            this->thread.Run([this, flag, &message] {
                // Tested again, since the window may have been torn down before its thread got to
                // this call.
                if (*flag)
                    ShowError(message);
            });
    });
}

PaginorWindow::~PaginorWindow()
{
    TearDown();
}

void PaginorWindow::TearDown()
{
    // The destructor calls this too, so after an earlier call the settings are not saved a second
    // time.
    if (tornDown)
        return;
    tornDown = true;
    *alive = false;
    SetUserMessageHandler({});
    batch.TearDown();
    // Read one last time, so that a folder typed but not yet used is saved as well. The view must
    // still exist here.
    TakeOverOutputFolder();
    options.OutputPath = output.folder;
    options.SaveBesideSource = output.besideSource;
    options.BooksFolder = booksFolder;
    options.Save(store);
}

void PaginorWindow::ShowError(const std::string& text)
{
    if (!tornDown)
        prompts.ShowError(text);
}

// The range relies on new rows being appended: 3 books added to a list of 7 bring rows 7 to 9 into
// view.
void PaginorWindow::Report(const AddResult& result, bool duringBatch)
{
    // New rows come into view, at the end of the list.
    if (result.added > 0)
        view.ShowRows(rows.Count() - result.added, rows.Count() - 1);
    // During a batch no box stops it: the line under the list says what became of the books.
    if (duringBatch) {
        batch.ShowNote(DropNote(result));
        return;
    }
    for (const std::string& message : AddedMessages(result))
        prompts.ShowMessage(message);
}

void PaginorWindow::AddFiles()
{
    const std::vector<std::string> chosen = prompts.ChooseFiles(texts::kSelectFiles, engine.OpenFilter(), booksFolder);
    AddResult result;
    for (const std::string& path : chosen)
        rows.AddBook(path, result);
    // With nothing chosen the folder stays as it was, and Report has nothing to say.
    if (!chosen.empty())
        booksFolder = FolderPart(chosen.front());
    Report(result, false);
}

void PaginorWindow::AddFolder()
{
    TakeOverOutputFolder();
    const std::string folder = prompts.ChooseFolder(texts::kSelectFolder, booksFolder);
    if (!folder.empty()) {
        booksFolder = folder;
        // The chosen folder is remembered even when it holds no books.
        AddFolderBooks(folder);
    }
    view.ShowOutputFolder(output.folder);
}

void PaginorWindow::AddBook(const std::string& path)
{
    AddResult result;
    rows.AddBook(path, result);
    Report(result, false);
}

void PaginorWindow::AddFolderBooks(const std::string& folder)
{
    AddResult result;
    rows.AddFolderBooks(folder, result);
    Report(result, false);
}

void PaginorWindow::AddNamed(const std::vector<std::string>& paths)
{
    AddResult result;
    rows.AddNamed(paths, result);
    // Empty when none of the named paths was found; the last folder is then kept.
    if (!result.firstFolder.empty())
        booksFolder = result.firstFolder;
    Report(result, false);
}

void PaginorWindow::AddDropped(const std::vector<std::string>& paths)
{
    // During a batch new rows go to the end; the batch's own rows keep their places.
    const bool duringBatch = batch.IsConverting() || batch.IsBusy();
    AddResult result;
    rows.AddDropped(paths, result);
    if (!result.firstFolder.empty())
        booksFolder = result.firstFolder;
    Report(result, duringBatch);
}

void PaginorWindow::RemoveSelected()
{
    // A removal renumbers the rows behind it, so it waits until nothing is running.
    if (IsBusy())
        return;
    // Checked rows go before highlighted ones, which count only when no box is checked.
    std::vector<int> target = rows.CheckedRows();
    if (target.empty())
        target = view.HighlightedRows();
    if (target.empty())
        return;
    // Emptying the list throws its results away: asked first, as " Remove All" asks.
    const bool emptiesList = static_cast<int>(target.size()) == rows.Count();
    if (emptiesList && rows.HasResults() &&
        !prompts.AskYesNo("Remove all " + BooksText(rows.Count()) +
                          " from the list, with what their conversion showed?"))
        return;
    // Read before the removal, while the view's number still fits target.
    const int current = view.CurrentRow();
    rows.Remove(target);
    // An empty list has no row to make current, so the steps below are left out.
    if (rows.Count() == 0) {
        batch.ClearSummary();
        return;
    }
    // The current row stays, or the row after it takes its place.
    if (current >= 0) {
        // With rows 1 and 3 of six removed and row 4 current, two went before it and it becomes
        // row 2. Had row 3 been current, one went before it, and row 2 is the old row 4. The
        // minimum covers the removal of the last row.
        const auto before = std::count_if(target.begin(), target.end(), [current](int row) { return row < current; });
        view.MakeCurrent(std::min(current - static_cast<int>(before), rows.Count() - 1));
    }
    view.SummaryChanged();
}

void PaginorWindow::RemoveAll()
{
    if (IsBusy() || rows.Count() == 0)
        return;
    // Rows that show what a batch did are not thrown away unasked.
    if (rows.HasResults() && !prompts.AskYesNo("Remove all " + BooksText(rows.Count()) +
                                               " from the list, with what their conversion showed?"))
        return;
    rows.Clear();
    batch.ClearSummary();
    engine.ClearItems();
}

void PaginorWindow::ChooseSaveBeside(bool beside)
{
    // The choice is kept even while busy; only the engine's copy has to wait.
    output.besideSource = beside;
    // The worker reads the flag; it is set again before every run.
    if (!IsBusy())
        engine.saveBesideSource = beside;
    view.ModeChanged();
}

void PaginorWindow::TakeOverOutputFolder()
{
    const std::string typed = view.TypedOutputFolder();
    output.folder = AbsoluteFolder(typed);
    // Written back only when the folder changed form, so an absolute path is not put into the
    // field again.
    if (typed != output.folder)
        view.ShowOutputFolder(output.folder);
}

void PaginorWindow::Browse()
{
    TakeOverOutputFolder();
    // A folder that does not exist is not passed on; the dialog then gets an empty start.
    const std::string start = IsFolder(output.folder) ? output.folder : std::string();
    const std::string folder = prompts.ChooseFolder(texts::kSelectFolder, start);
    // When nothing is chosen, the folder just taken over stays and is shown again.
    if (!folder.empty())
        output.folder = folder;
    view.ShowOutputFolder(output.folder);
}

void PaginorWindow::ConvertAll()
{
    // After the last report the window may be idle while the worker still ends.
    if (IsBusy())
        return;
    // The batch was given output when it was made, so the typed folder must be in it before the
    // run begins.
    TakeOverOutputFolder();
    batch.ConvertAll();
}

void PaginorWindow::ConvertSelected()
{
    if (IsBusy())
        return;
    TakeOverOutputFolder();
    batch.ConvertSelected();
}

void PaginorWindow::Stop()
{
    batch.Stop();
}

void PaginorWindow::ShowSteps()
{
    batch.ShowSteps();
}

void PaginorWindow::OpenPath(const std::string& path)
{
    // Folders come through here as well, from ShowRowInFolder and OpenOutputFolder.
    if (!FileExists(path)) {
        prompts.ShowMessage(Quoted(ShownPath(path)) + " is no longer there.");
        return;
    }
    // The path is captured by value, so the message can still name it if the call comes after this
    // method has returned.
    prompts.OpenPath(path, [this, path] {
        if (!tornDown)
            prompts.ShowMessage("No program could open '" + ShownPath(path) + "'.");
    });
}

void PaginorWindow::OpenRow(int row)
{
    // A row with an EPUB (written, or kept) opens it; a failed or skipped one says why.
    if (!rows.IsRow(row))
        return;
    if (!rows.Row(row).result.epub.empty())
        OpenRowEpub(row);
    else
        ShowWhy(row);
}

void PaginorWindow::OpenRowEpub(int row)
{
    if (rows.IsRow(row) && !rows.Row(row).result.epub.empty())
        OpenPath(rows.Row(row).result.epub);
}

void PaginorWindow::ShowRowInFolder(int row)
{
    if (rows.IsRow(row) && !rows.Row(row).result.epub.empty())
        OpenPath(FolderPart(rows.Row(row).result.epub));
}

void PaginorWindow::OpenOutputFolder()
{
    if (!batch.BatchFolder().empty())
        OpenPath(batch.BatchFolder());
}

void PaginorWindow::ShowWhy(int row)
{
    if (!rows.IsRow(row))
        return;
    const BookRow& book = rows.Row(row);
    const RowResult& result = book.result;
    const bool failed = result.outcome == Outcome::Failed;
    const bool skipped = result.outcome == Outcome::Kept || result.outcome == Outcome::Skipped;
    // A finished book may have a reason too, for what it lost, but this box explains only failures
    // and skips.
    if (result.reason.empty() || (!failed && !skipped))
        return;
    std::string details = "Book: " + ShownPath(book.Path()) + "\n";
    // For a kept book this names the existing EPUB that was the ground for the skip.
    if (!result.epub.empty())
        details += "EPUB: " + ShownPath(result.epub) + "\n";
    details += (failed ? "Why it failed: " : "Why it was skipped: ") + result.reason;
    prompts.ShowDetails("Why '" + book.fileName + (failed ? "' failed" : "' was skipped"), details);
}

void PaginorWindow::ShowFailedOnly(bool on)
{
    // Asking for the state already shown does not reach the batch.
    if (on != batch.IsFailedOnly())
        batch.ShowFailedOnly(on);
}

std::vector<MenuEntry> PaginorWindow::RowMenu(int row) const
{
    std::vector<MenuEntry> entries;
    // A number outside the list gets an empty result, so at most the output folder entry is left
    // in the menu.
    const RowResult result = rows.IsRow(row) ? rows.Row(row).result : RowResult{};
    // The file is looked for each time the menu is built, so an EPUB deleted since the batch gets
    // no entries. OpenPath looks again, as it may go while the menu is open.
    if (!result.epub.empty() && FileExists(result.epub)) {
        entries.push_back({MenuEntry::OpenEpub, texts::kOpenEpubEntry});
        entries.push_back({MenuEntry::ShowInFolder, texts::kShowInFolderEntry});
    }
    if (!result.reason.empty() && result.outcome == Outcome::Failed)
        entries.push_back({MenuEntry::WhyFailed, texts::kWhyFailedEntry});
    else if (!result.reason.empty() && (result.outcome == Outcome::Kept || result.outcome == Outcome::Skipped))
        entries.push_back({MenuEntry::WhySkipped, texts::kWhySkippedEntry});
    if (!batch.BatchFolder().empty() && !batch.IsConverting())
        entries.push_back({MenuEntry::OpenOutputFolder, texts::kOpenOutputFolderEntry});
    return entries;
}

void PaginorWindow::Run(MenuEntry::Action action, int row)
{
    // The row methods test the number and its result again, so an entry whose row has meanwhile
    // gone does nothing.
    switch (action) {
    case MenuEntry::OpenEpub: OpenRowEpub(row); break;
    case MenuEntry::ShowInFolder: ShowRowInFolder(row); break;
    case MenuEntry::WhyFailed:
    case MenuEntry::WhySkipped: ShowWhy(row); break;
    case MenuEntry::OpenOutputFolder: OpenOutputFolder(); break;
    }
}

void PaginorWindow::Help()
{
    // A copy goes into the callback, so the message names the address that was tried even if the
    // setting changes.
    const std::string address = options.HomePage;
    prompts.OpenAddress(address, [this, address] {
        if (!tornDown)
            prompts.ShowMessage("No web browser could be opened.\nPaginor's help is at " + address);
    });
}

void PaginorWindow::AskBooksAtOnce()
{
    // Taken by the next batch; a running one keeps its workers.
    if (const auto count = prompts.AskNumber(texts::kAskBooksAtOnce, options.BooksAtOnce, 1, PaginorEng::kMaxWorkers))
        options.BooksAtOnce = *count;
}

void PaginorWindow::AskTimeLimit()
{
    // No answer leaves the limit as it was. The range runs from 0, no limit, to 10,080 minutes,
    // which is a week.
    if (const auto minutes = prompts.AskNumber(texts::kAskTimeLimit, options.TimeLimit, 0, 7 * 24 * 60))
        options.TimeLimit = *minutes;
}

void PaginorWindow::AskMemoryLimit()
{
    // The upper end is 16,777,216 MB, or 16 TB.
    if (const auto megabytes = prompts.AskNumber(texts::kAskMemoryLimit, options.MemoryLimit, 0, 1 << 24))
        options.MemoryLimit = *megabytes;
}

void PaginorWindow::SetEpubVersion(EpubVersion version)
{
    options.EpubVersion = static_cast<int32_t>(version);     // taken by the next batch
}

EpubVersion PaginorWindow::ChosenEpubVersion() const
{
    // Any number but 2 means EPUB 3, the same rule Load applies.
    return options.EpubVersion == 2 ? EpubVersion::Epub2 : EpubVersion::Epub3;
}

bool PaginorWindow::MayClose()
{
    // Only a running conversion is asked about; a refusal keeps the window open and the batch
    // going.
    if (engine.runState == Converting && !batch.AskToStop(texts::kAskStopAndQuit))
        return false;
    // Tested after the question, because the batch may have ended while the box was open.
    if (IsBusy()) {
        // The window goes at once; whoever owns the engine waits for its worker, which cleans up.
        batch.TearDown();
        engine.RequestStop();
    }
    return true;
}

void PaginorWindow::EndOnSignal()
{
    // Unlike MayClose this asks nothing, and it requests the stop whether or not the engine is
    // busy.
    batch.TearDown();
    engine.RequestStop();
    view.CloseWindow();
}

std::string PaginorWindow::CountText() const
{
    return rows.Count() == 0 ? std::string("No books") : BooksText(rows.Count());
}

std::string PaginorWindow::Title() const
{
    if (!batch.IsConverting())
        return texts::kCaption;
    const BatchProgress& progress = batch.Progress();
    // Done() counts every book that has ended, failed and skipped ones too, so after the third of
    // 12 the caption is followed by " - 3 of 12".
    return std::string(texts::kCaption) + " - " + std::to_string(progress.Done()) + " of " +
           std::to_string(progress.Books());
}
