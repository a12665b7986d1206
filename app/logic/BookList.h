#pragma once
// The source file list: one row per book ("File", "Size(KB)", "Path",
// "Status") in the order the books were added, with its check box and what
// its last conversion left. Adding a book refuses one whose name and folder
// a row already has (the same name in another case is another book); a
// folder gives its own books (not its subfolders'), by their names in any
// case and in the order of the names; a dropped file of another name counts
// when its Palm database type says it is a book.

#include "engine/JobItem.h"

#include <string>
#include <vector>

class PaginorEng;
class WindowView;

// What a row's last conversion left.
struct RowResult {
    Outcome outcome = Outcome::None;
    std::string epub;       // the EPUB written, or the existing one kept; empty when none
    std::string reason;     // why it failed, was skipped or kept; what a finished book lost
};

struct BookRow {
    std::string fileName;
    std::string folder;         // the folder part of the book's path
    std::string sizeText;       // whole kilobytes, rounded up; empty when the size cannot be read
    bool checked = false;
    std::string status;
    std::string toolTip;        // the whole reason behind the status; empty when none
    RowResult result;

    std::string Path() const;   // the folder, "/" and the file name
};

// What one add came to.
struct AddResult {
    int added = 0;
    std::vector<std::string> duplicates;     // names of books already in the list
    std::vector<std::string> refused;        // names of dropped files that are no books
    std::vector<std::string> missing;        // paths named that are not there
    std::string firstFolder;                 // where the first book or folder named came from
};

class BookList {
public:
    BookList(const PaginorEng& engine, WindowView& view);
    virtual ~BookList() = default;

    int Count() const { return static_cast<int>(rows.size()); }
    const BookRow& Row(int row) const { return rows.at(static_cast<std::size_t>(row)); }
    bool IsRow(int row) const { return row >= 0 && row < Count(); }
    bool HasResults() const;                   // a row shows what a conversion did
    bool HasResults(const std::vector<int>& which) const;
    std::vector<int> CheckedRows() const;

    // The add step: one book, unless a row has its name and folder.
    void AddBook(const std::string& path, AddResult& result);
    // A folder's own books.
    void AddFolderBooks(const std::string& folder, AddResult& result);
    // Books and folders named (the command line): a missing one is told.
    void AddNamed(const std::vector<std::string>& paths, AddResult& result);
    // Dropped files and folders: a file that is no book is told.
    void AddDropped(const std::vector<std::string>& paths, AddResult& result);

    // From the view: the user checked or cleared the box (nothing is reported back).
    void SetChecked(int row, bool checked);
    void CheckRow(int row, bool checked);      // reported to the view
    void SetStatus(int row, const std::string& status, const std::string& toolTip);
    void SetResult(int row, const RowResult& result);
    void Remove(const std::vector<int>& ascending);
    void Clear();

private:
    void Append(const std::string& path, const std::string& fileName, AddResult& result);

    const PaginorEng& engine;
    WindowView& view;
    std::vector<BookRow> rows;
};

// The boxes of an add, one for each kind of refusal; none when all went in.
// One name alone: "'a.mobi' is already added."; more: "3 books are already
// added:" and up to a dozen names.
std::vector<std::string> AddedMessages(const AddResult& result);
// During a batch, for the line under the list: "2 books added to the end of
// the list for the next batch. 'notes.txt' is not a MOBI book."
std::string DropNote(const AddResult& result);
// The names, one a line, at most a dozen, then how many more.
std::string NameLines(const std::vector<std::string>& names);
std::string BooksText(int count);     // "1 book", "3 books"
// A path as the system writes it ("C:\Books\a.mobi" on Windows).
std::string ShownPath(const std::string& path);
// The text between single quotes: "'a.mobi'".
std::string Quoted(const std::string& text);
