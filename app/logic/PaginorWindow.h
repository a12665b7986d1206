#pragma once
// The main window of Paginor without a toolkit: the source file list and
// what adding books does, where the EPUBs go, the conversion commands and
// the engine's reports (BatchControl), the row commands and menus, the
// settings, and closing. A window (Qt on Linux, Win32 on Windows) shows it
// through WindowView, asks through WindowPrompts and hands the engine's
// reports to its own thread through WindowThread; every command below is
// called on that thread.

#include "app/logic/BatchControl.h"
#include "app/logic/BookList.h"
#include "app/logic/Options.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class SettingsStore;
class WindowPrompts;
class WindowThread;
class WindowView;

// One entry of a row's menu.
struct MenuEntry {
    enum Action { OpenEpub, ShowInFolder, WhyFailed, WhySkipped, OpenOutputFolder };
    Action action;
    const char* text;
};

class PaginorWindow {
public:
    // Loads the settings from the store; the engine is the window's for its whole life.
    PaginorWindow(ZazoVaviEng& engine, WindowPrompts& prompts, WindowThread& thread, WindowView& view,
                  SettingsStore& store);
    virtual ~PaginorWindow();
    PaginorWindow(const PaginorWindow&) = delete;
    PaginorWindow& operator=(const PaginorWindow&) = delete;

    // The source file list.
    void AddFiles();                                       // " Add File(s)"
    void AddFolder();                                      // "Add Folder"
    void AddNamed(const std::vector<std::string>& paths);  // the command line
    void AddDropped(const std::vector<std::string>& paths);
    void AddBook(const std::string& path);                 // one book, as "Add File(s)" adds it
    void AddFolderBooks(const std::string& folder);        // as "Add Folder" adds it
    // Removes the checked rows, else the highlighted ones. Emptying a list
    // that shows results asks first, as " Remove All" does.
    void RemoveSelected();
    void RemoveAll();                                      // asks first when rows show results

    // Where the EPUBs go.
    void ChooseSaveBeside(bool beside);
    void Browse();
    // The typing in the output folder box has ended: a leading "~" is the
    // home folder, and so is the start of a relative path.
    void TakeOverOutputFolder();

    // The conversion.
    void ConvertAll();
    void ConvertSelected();
    void Stop();
    void ShowSteps();                                      // every second

    // A row's commands: its EPUB (finished or kept rows) opened or shown in
    // its folder, why it failed or was skipped; Enter or a double click
    // opens the EPUB, or says why there is none.
    void OpenRow(int row);
    void OpenRowEpub(int row);
    void ShowRowInFolder(int row);
    void ShowWhy(int row);
    void OpenOutputFolder();
    void ShowFailedOnly(bool on);
    std::vector<MenuEntry> RowMenu(int row) const;         // row -1: none
    void Run(MenuEntry::Action action, int row);

    // The window's own commands.
    void Help();
    void AskBooksAtOnce();
    void AskTimeLimit();
    void AskMemoryLimit();
    // "EPUB version": the books of the next batch become EPUB 3, or EPUB 2 for older readers.
    void SetEpubVersion(EpubVersion version);
    EpubVersion ChosenEpubVersion() const;

    // Closing: refused unless the user agrees to stop a running batch;
    // true when the window may go (a batch then stops without a box).
    bool MayClose();
    // SIGTERM, SIGINT, SIGHUP or the system's end of session: the batch
    // stops without a question, and the window ends.
    void EndOnSignal();
    // The window goes: from here reports are answered "keep" and show
    // nothing. Saves the settings; the caller still waits for the worker.
    void TearDown();

    const BookList& Rows() const { return rows; }
    BookList& Rows() { return rows; }
    const BatchControl& Batch() const { return batch; }
    const COptions& Options() const { return options; }
    COptions& Options() { return options; }
    const OutputChoice& Output() const { return output; }
    const std::string& BooksFolder() const { return booksFolder; }
    bool IsBusy() const { return batch.IsBusy(); }
    bool IsConverting() const { return batch.IsConverting(); }
    bool IsFailedOnly() const { return batch.IsFailedOnly(); }
    std::string CountText() const;                         // "120 books in the list"
    // "Paginor", or "Paginor - 12 of 120" while a batch runs.
    std::string Title() const;

private:
    void Report(const AddResult& result, bool duringBatch);
    void OpenPath(const std::string& path);
    void ShowError(const std::string& text);

    ZazoVaviEng& engine;
    WindowPrompts& prompts;
    WindowThread& thread;
    WindowView& view;
    SettingsStore& store;
    COptions options;
    OutputChoice output;
    BookList rows;
    BatchControl batch;
    std::string booksFolder;
    bool tornDown = false;
    std::shared_ptr<std::atomic<bool>> alive;     // shared with the library's message handler
};
