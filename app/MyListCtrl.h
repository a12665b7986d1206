#pragma once
// The source file list: one row per book ("File", "Size(KB)", "Path",
// "Status"), a check box per row, and a check box in the header of the
// first column that checks or clears every row. It is one Tab stop; the
// arrow keys move between rows. Files and folders dropped onto it are
// handed on with PathsDropped. The columns always fit its width (no
// horizontal scroll bar) and keep their widths whatever the texts; a cell
// whose text is cut shows it whole in a tooltip. Home and End go to the
// first and the last row. It shows the window logic's rows; what each
// row's conversion left is the logic's.

#include <QTableWidget>

class CCheckHeader;

class CMyListCtrl : public QTableWidget {
    Q_OBJECT
public:
    enum Column { FileColumn = 0, SizeColumn = 1, PathColumn = 2, StatusColumn = 3 };

    explicit CMyListCtrl(QWidget* parent = nullptr);
    ~CMyListCtrl() override = default;

    void SetupColumns();     // once, at start-up
    // "Size(KB)" as wide as its title; "Status" as wide as the longest of
    // the usual status texts, within 30% to 50% of the rest; "File" and
    // "Path" share what is left. A longer status is cut, never widened for.
    void ResizeColumns();

    int AppendRow(const QString& fileName, const QString& sizeText, const QString& folder);
    QString Text(int row, int column) const;
    void SetText(int row, int column, const QString& text);
    void SetRowToolTip(int row, const QString& text);     // every cell of the row
    QString RowToolTip(int row) const;
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    bool IsRowSelected(int row) const;     // highlighted
    bool IsRowVisible(int row) const;      // wholly or partly in view
    // The cell's own tooltip; else its whole text when the cell cuts it; else empty.
    QString CellToolTip(int row, int column) const;
    void DeleteRow(int row);
    void DeleteAllRows();

    bool IsHeaderChecked() const;
    QRect HeaderBoxRect() const;      // in the header's viewport
    void ToggleFromHeader();          // what a click on the header box does

signals:
    void PathsDropped(const QStringList& paths);     // local files and folders, in the drop's order
    void RowCheckChanged(int row, bool checked);     // a row's check box, by the user or the program
    void RowOpened(int row);                         // Enter on the current row, or a double click
    void RowDetailsRequested(int row);               // F2 on the current row
    // The context menu of a row (-1: none) at a place on the screen, by mouse or keyboard.
    void RowMenuRequested(int row, const QPoint& globalPosition);

protected:
    // Space toggles the current row's check box; Enter opens it, F2 asks why
    // it failed; Home and End go to the first and the last shown row.
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ReevaluateHeader();
    int TextWidth(const QString& text) const;     // with the cell's margins

    CCheckHeader* header;
};
