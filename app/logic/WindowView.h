#pragma once
// What the window's logic asks of the window that shows it. Every call
// comes on the window's thread. Rows are numbered as the logic's list
// numbers them; a view that filters or sorts maps its own rows to them.

#include <cstdint>
#include <string>
#include <vector>

class WindowView {
public:
    virtual ~WindowView() = default;

    // The list: rows appended at its end, rows gone (ascending numbers of
    // the list before), one row's texts, check box or result changed.
    virtual void RowsAppended(int first, int count) = 0;
    virtual void RowsRemoved(const std::vector<int>& rows) = 0;
    virtual void RowChanged(int row) = 0;
    virtual std::vector<int> HighlightedRows() const = 0;     // ascending
    virtual int CurrentRow() const = 0;                        // -1: none
    // The keyboard's current row, in view, selecting nothing.
    virtual void MakeCurrent(int row) = 0;
    // Scrolls so that the rows first to last are in view, as far as they fit.
    virtual void ShowRows(int first, int last) = 0;
    // The newest running row: kept in view unless the user scrolled it away.
    virtual void FollowRow(int row) = 0;
    // Only the rows marked true are shown; an empty list shows every row.
    virtual void ShowOnlyRows(const std::vector<bool>& shown) = 0;

    // The rest of the window.
    virtual void ModeChanged() = 0;        // idle or converting, the output choice
    virtual void ProgressChanged() = 0;    // the bar and the title
    virtual void SummaryChanged() = 0;     // the line under the list, its buttons and the count of books
    virtual std::string TypedOutputFolder() const = 0;     // what the output folder box holds
    virtual void ShowOutputFolder(const std::string& folder) = 0;
    virtual void CloseWindow() = 0;        // ends the window without a question
    // After the logic has handled one report of the engine.
    virtual void ReportHandled(int32_t event, int32_t index, int32_t value) = 0;
};
