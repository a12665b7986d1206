#pragma once
// The source file list: one row per book ("File", "Size(KB)", "Path",
// "Status"), a check box per row, and a check box in the header of the
// first column that checks or clears every row. It is one Tab stop; the
// arrow keys move between rows. Files and folders dropped onto it are
// handed on with PathsDropped.

#include <QTableWidget>

class CCheckHeader;

class CMyListCtrl : public QTableWidget {
    Q_OBJECT
public:
    enum Column { FileColumn = 0, SizeColumn = 1, PathColumn = 2, StatusColumn = 3 };

    explicit CMyListCtrl(QWidget* parent = nullptr);
    ~CMyListCtrl() override = default;

    void SetupColumns();     // once, at start-up
    void ResizeColumns();    // 4u, 3u, 4u and the rest, u = client width / 13

    int AppendRow(const QString& fileName, const QString& sizeText, const QString& folder);
    QString Text(int row, int column) const;
    void SetText(int row, int column, const QString& text);
    void SetRowToolTip(int row, const QString& text);     // every cell of the row
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    void DeleteRow(int row);
    void DeleteAllRows();

    bool IsHeaderChecked() const;
    QRect HeaderBoxRect() const;      // in the header's viewport
    void ToggleFromHeader();          // what a click on the header box does

signals:
    void PathsDropped(const QStringList& paths);     // local files and folders, in the drop's order

protected:
    void keyPressEvent(QKeyEvent* event) override;    // Space toggles the current row's check box
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ReevaluateHeader();

    CCheckHeader* header;
};
