/*
 * Keeps the rows of the source list and builds the texts that tell what an add came to. The adding
 * methods lead to Append, which refuses duplicates, makes the row and tells the view; what became
 * of each path gathers in the caller's AddResult, which AddedMessages or DropNote turns into
 * words. Rows are known by their number alone, so a removal renumbers those behind it. Where the
 * view is told of a change, it is told after the rows have changed.
 */
#include "app/logic/BookList.h"

#include "app/logic/WindowView.h"
#include "engine/PaginorEng.h"
#include "base/Platform.h"
#include "pipeline/BookFiles.h"
#include "base/PathUtils.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

const std::size_t kNamesInOneBox = 12;     // a box lists at most this many books by name

// Whole kilobytes, rounded up: a book of a few bytes is not shown as 0.
std::string SizeText(std::uintmax_t bytes)
{
    // 1,024 bytes give 1 and 1,025 give 2; only an empty file gives 0.
    return std::to_string((bytes + 1023) / 1024);
}

// The folder's own files with a book's name, in the order of their names whatever their case.
std::vector<std::string> FolderBookNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an iterator already at its end, so
    // the result is empty and nothing is thrown here.
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(folder), error)) {
        const std::string name = PathText(entry.path().filename());
        std::error_code typeError;
        // The file type is asked last, only for names that passed the other tests; a type that
        // cannot be read counts as no regular file.
        if (!name.empty() && name.front() != '.' && HasBookExtension(name) && entry.is_regular_file(typeError))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Names that differ only in case fall back to the exact comparison, so "A.mobi" and
        // "a.mobi" have a fixed order whatever order the directory gives them in.
        const std::string lowerA = ToLower(a), lowerB = ToLower(b);
        return lowerA != lowerB ? lowerA < lowerB : a < b;
    });
    return names;
}

std::string WithSeparator(const std::string& folder)
{
    // The root folder "/" already ends in the separator and would otherwise give "//a.mobi".
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

} // namespace

std::string BookRow::Path() const
{
    return folder + "/" + fileName;
}

BookList::BookList(const PaginorEng& engine, WindowView& view)
    : engine(engine)
    , view(view)
{
}

bool BookList::HasResults() const
{
    return std::any_of(rows.begin(), rows.end(), [](const BookRow& row) { return !row.status.empty(); });
}

bool BookList::HasResults(const std::vector<int>& which) const
{
    // IsRow comes first because Row() throws for a number outside the list.
    return std::any_of(which.begin(), which.end(), [this](int row) { return IsRow(row) && !Row(row).status.empty(); });
}

// The numbers come out ascending and without repeats, as Remove needs them.
std::vector<int> BookList::CheckedRows() const
{
    std::vector<int> checked;
    for (int row = 0; row < Count(); ++row)
        if (rows[row].checked)
            checked.push_back(row);
    return checked;
}

void BookList::Append(const std::string& path, const std::string& fileName, AddResult& result)
{
    const std::string folder = FolderPart(path);
    // Rows made earlier in the same add are searched as well, so a path given twice is added once
    // and told once as a duplicate.
    for (const BookRow& row : rows) {
        if (row.fileName == fileName && row.folder == folder) {
            result.duplicates.push_back(fileName);
            return;
        }
    }
    BookRow row;
    row.fileName = fileName;
    row.folder = folder;
    // A size that cannot be read stays empty.
    std::error_code error;
    const auto bytes = std::filesystem::file_size(PathOf(path), error);
    if (!error)
        row.sizeText = SizeText(bytes);
    rows.push_back(std::move(row));
    ++result.added;
    // The row is in place before the view hears of it, so the view can read it by its number.
    view.RowsAppended(Count() - 1, 1);
}

void BookList::AddBook(const std::string& path, AddResult& result)
{
    Append(path, FileNamePart(path), result);
}

void BookList::AddFolderBooks(const std::string& folder, AddResult& result)
{
    const std::string prefix = WithSeparator(folder);
    for (const std::string& name : FolderBookNames(folder))
        Append(prefix + name, name, result);
}

void BookList::AddNamed(const std::vector<std::string>& paths, AddResult& result)
{
    for (const std::string& named : paths) {
        // The absolute path goes into the list, but a missing one is told as it was named.
        const std::string path = AbsolutePath(named);
        // Whatever is neither a folder nor a regular file ends up among the missing.
        const EntryKind kind = KindOf(path);
        if (kind == EntryKind::Folder)
            AddFolderBooks(path, result);
        else if (kind == EntryKind::RegularFile)
            Append(path, FileNamePart(path), result);
        else
            result.missing.push_back(named);
        // "Add Folder" opens where the first book or folder named came from.
        if (result.firstFolder.empty() && (kind == EntryKind::Folder || kind == EntryKind::RegularFile))
            result.firstFolder = kind == EntryKind::Folder ? path : FolderPart(path);
    }
}

void BookList::AddDropped(const std::vector<std::string>& paths, AddResult& result)
{
    for (const std::string& path : paths) {
        // A dropped file must pass the engine's test, while books inside a dropped folder are
        // picked by their names. A path that is gone lands in refused, as missing is not used
        // here.
        const EntryKind kind = KindOf(path);
        if (kind == EntryKind::Folder)
            AddFolderBooks(path, result);
        else if (kind == EntryKind::RegularFile && engine.IsAcceptedSource(path))
            Append(path, FileNamePart(path), result);
        else
            result.refused.push_back(FileNamePart(path));
    }
    // The first path decides even when it was refused; AddNamed takes the first one that is a file
    // or folder.
    if (!paths.empty())
        result.firstFolder = KindOf(paths.front()) == EntryKind::Folder ? paths.front() : FolderPart(paths.front());
}

void BookList::SetChecked(int row, bool checked)
{
    if (IsRow(row))
        rows[row].checked = checked;
}

void BookList::CheckRow(int row, bool checked)
{
    // An unchanged box is not reported, so the view hears only of real changes.
    if (!IsRow(row) || rows[row].checked == checked)
        return;
    rows[row].checked = checked;
    view.RowChanged(row);
}

void BookList::SetStatus(int row, const std::string& status, const std::string& toolTip)
{
    // Both texts must be the same for the call to be dropped; a new tool tip under an old status
    // still reaches the view.
    if (!IsRow(row) || (rows[row].status == status && rows[row].toolTip == toolTip))
        return;
    rows[row].status = status;
    rows[row].toolTip = toolTip;
    view.RowChanged(row);
}

// The view is not told of this; only SetStatus reports what a conversion did.
void BookList::SetResult(int row, const RowResult& result)
{
    if (IsRow(row))
        rows[row].result = result;
}

// The numbers must ascend without repeats: a number given twice would also erase the row that
// moved up into its place.
void BookList::Remove(const std::vector<int>& ascending)
{
    std::vector<int> removed;
    // From the last, so that the rows still to go keep their numbers.
    for (auto row = ascending.rbegin(); row != ascending.rend(); ++row) {
        if (IsRow(*row)) {
            rows.erase(rows.begin() + *row);
            removed.push_back(*row);
        }
    }
    // Gathered from the last to the first, the numbers are turned round so that the view gets them
    // ascending, as they were before the removal.
    std::reverse(removed.begin(), removed.end());
    if (!removed.empty())
        view.RowsRemoved(removed);
}

void BookList::Clear()
{
    // Gathered before the rows go, since Count() is 0 afterwards.
    std::vector<int> all;
    for (int row = 0; row < Count(); ++row)
        all.push_back(row);
    rows.clear();
    if (!all.empty())
        view.RowsRemoved(all);
}

std::string BooksText(int count)
{
    return count == 1 ? "1 book" : std::to_string(count) + " books";
}

std::string NameLines(const std::vector<std::string>& names)
{
    std::string lines;
    for (std::size_t index = 0; index < names.size() && index < kNamesInOneBox; ++index)
        lines += (index == 0 ? "  " : "\n  ") + names[index];
    // Fifteen names give twelve lines and "and 3 more".
    if (names.size() > kNamesInOneBox)
        lines += "\n  and " + std::to_string(names.size() - kNamesInOneBox) + " more";
    return lines;
}

// At most three messages come back, in the order duplicates, refused, missing.
std::vector<std::string> AddedMessages(const AddResult& result)
{
    std::vector<std::string> messages;
    if (result.duplicates.size() == 1)
        messages.push_back(Quoted(result.duplicates.front()) + " is already added.");
    else if (result.duplicates.size() > 1)
        messages.push_back(std::to_string(result.duplicates.size()) + " books are already added:\n" +
                           NameLines(result.duplicates));
    if (result.refused.size() == 1)
        messages.push_back(Quoted(result.refused.front()) + " is not a MOBI book.");
    else if (result.refused.size() > 1)
        messages.push_back(std::to_string(result.refused.size()) + " files are not MOBI books:\n" +
                           NameLines(result.refused));
    if (result.missing.size() == 1)
        messages.push_back(Quoted(result.missing.front()) + " does not exist.");
    else if (result.missing.size() > 1)
        messages.push_back(std::to_string(result.missing.size()) + " of these do not exist:\n" +
                           NameLines(result.missing));
    return messages;
}

// Everything goes on one line, so several names become a count instead of a list. The missing are
// left out because AddDropped never fills them.
std::string DropNote(const AddResult& result)
{
    std::vector<std::string> notes;
    if (result.added > 0)
        notes.push_back(BooksText(result.added) + " added to the end of the list for the next batch.");
    if (result.duplicates.size() == 1)
        notes.push_back(Quoted(result.duplicates.front()) + " is already in the list.");
    else if (result.duplicates.size() > 1)
        notes.push_back(BooksText(static_cast<int>(result.duplicates.size())) + " are already in the list.");
    if (result.refused.size() == 1)
        notes.push_back(Quoted(result.refused.front()) + " is not a MOBI book.");
    else if (result.refused.size() > 1)
        notes.push_back(std::to_string(result.refused.size()) + " files are not MOBI books.");
    // Reached when nothing was added, repeated or refused, as with a dropped folder that holds no
    // books.
    if (notes.empty())
        notes.push_back("No MOBI books were found in what was dropped.");
    std::string note;
    for (const std::string& part : notes)
        note += (note.empty() ? "" : " ") + part;
    return note;
}

std::string ShownPath(const std::string& path)
{
    std::string shown = path;
    // Where the system's separator is "/" the path stays as it is.
    if (std::filesystem::path::preferred_separator != '/')
        std::replace(shown.begin(), shown.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
    return shown;
}

std::string Quoted(const std::string& text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    quoted += text;
    quoted += '\'';
    return quoted;
}
