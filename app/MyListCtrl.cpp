/*
 * Shows a table of files with a check box per row, and keeps the box in the header equal to "there
 * are rows and every one is checked". A check mark lives in the first cell of its row; changing it
 * raises itemChanged, whose handler passes it on as RowCheckChanged and works the header box out
 * again. Code that changes many cells blocks the table's signals meanwhile and does those two
 * steps itself where they are needed. Keys, double clicks, menus and drops are turned into
 * signals, and the owner decides what they lead to. SetupColumns has to run before rows are added,
 * since cells need their columns.
 */
#include "app/MyListCtrl.h"

#include "app/logic/WindowTexts.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QToolTip>

#include <algorithm>
#include <functional>

namespace {

// The widest of the status texts a row usually shows; "Status" is this wide.
const char* const kWidestUsualStatus = texts::kKept;

// Keeps the order of the data's addresses and leaves out those that are not local files. Null data
// gives an empty list.
QStringList LocalPaths(const QMimeData* data)
{
    QStringList paths;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths.push_back(url.toLocalFile());
    return paths;
}

// Takes a drag or drop that carries local files or folders as a copy; returns them.
QStringList AcceptLocalPaths(QDropEvent* event)
{
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
    } else {
        // The source of the drag is told that its files were copied, so one that offers a move has
        // no cause to remove them.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    return paths;
}

} // namespace

// A header whose first section carries a check box.
class CCheckHeader : public QHeaderView {
public:
    // The callback is run on a left press inside the box. The header does not change its own mark
    // then: the list does, once it has updated its rows.
    CCheckHeader(QWidget* parent, std::function<void()> onBoxClicked)
        : QHeaderView(Qt::Horizontal, parent)
        , onBoxClicked(std::move(onBoxClicked))
    {
    }

    // Set by CMyListCtrl, which must also repaint the header's viewport after a change.
    bool checked = false;
    bool hasBox = false;

    // Painting and hit testing both use this rectangle, so the box reacts exactly where it is
    // drawn. In a section at 0 that is 24 high, with a 16 pixel indicator, the box is at (5, 4)
    // and 16 x 16.
    QRect BoxRect() const
    {
        const QRect section(sectionViewportPosition(0), 0, sectionSize(0), height());
        const int side = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
        return QRect(section.left() + 5, section.top() + (section.height() - side) / 2, side, side);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (logicalIndex != 0 || !hasBox) {
            QHeaderView::paintSection(painter, rect, logicalIndex);
            return;
        }
        const QRect box = BoxRect();
        // Where the title begins, counted from the section's left edge. For a box from 5 to 20 in
        // a section at 0 this is 20 + 4 = 24.
        const int textLeft = box.right() + 4 - rect.left();
        painter->save();
        // The base class is given only the part right of the box, so an empty section is drawn
        // first over the full width; otherwise the strip under the box would have no background.
        QStyleOptionHeader blank;
        blank.initFrom(this);
        blank.rect = rect;
        blank.position = QStyleOptionHeader::Beginning;
        style()->drawControl(QStyle::CE_HeaderSection, &blank, painter, this);
        painter->restore();
        painter->save();
        QHeaderView::paintSection(painter, rect.adjusted(textLeft, 0, 0, 0), logicalIndex);
        painter->restore();
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = box;
        option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter, this);
    }

    // A press on the box ends here and the base class never sees it, so it cannot also start a
    // section resize. Other presses go on as usual.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (hasBox && event->button() == Qt::LeftButton && BoxRect().contains(event->position().toPoint())) {
            onBoxClicked();
            event->accept();
            return;
        }
        QHeaderView::mousePressEvent(event);
    }

private:
    std::function<void()> onBoxClicked;
};

// The header gets a lambda that calls back into this list. It runs on a mouse press, so it is
// harmless that the list is still under construction when it is made.
CMyListCtrl::CMyListCtrl(QWidget* parent)
    : QTableWidget(parent)
    , header(new CCheckHeader(this, [this] { ToggleFromHeader(); }))
{
    setHorizontalHeader(header);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    verticalHeader()->hide();
    // Row height follows the font: its height plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWordWrap(false);
    setShowGrid(true);
    setSortingEnabled(false);
    setTabKeyNavigation(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Dropped files and folders only; rows are never dragged.
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    // itemChanged reports new texts and tooltips as well as check marks, in whatever column. Check
    // marks exist in the first column alone, so changes elsewhere stop here.
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() != FileColumn)
            return;
        emit RowCheckChanged(item->row(), item->checkState() == Qt::Checked);
        ReevaluateHeader();
    });
    // Removing the last unchecked row can leave nothing but checked ones, so the header box is
    // worked out again. DeleteRow relies on this connection.
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { ReevaluateHeader(); });
}

// The order matters: the labels create the header items that are aligned next, and ResizeColumns
// measures the "Size(KB)" title and does nothing until there are four columns.
void CMyListCtrl::SetupColumns()
{
    raise();
    setColumnCount(4);
    setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Size(KB)"), QStringLiteral("Path"),
                               QStringLiteral("Status")});
    horizontalHeaderItem(SizeColumn)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (int column : {FileColumn, PathColumn, StatusColumn})
        horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->hasBox = true;
    header->checked = false;
    ResizeColumns();
}

// The style's focus margin counts on both sides, with 4 pixels to spare. Column widths and the
// test for cut texts share this measure, so they agree on what fits.
int CMyListCtrl::TextWidth(const QString& text) const
{
    return fontMetrics().horizontalAdvance(text) + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this)
        + 4;
}

// Example: 600 pixels with a size column of 80 leave 520. A status text of 120 is raised to 30%,
// 156. Of the remaining 364 the file column takes 11/20, 200, and the path column 164; together
// they make 600 again.
void CMyListCtrl::ResizeColumns()
{
    // Resize events can arrive before SetupColumns has made the columns and their header items.
    if (columnCount() < 4)
        return;
    // The viewport's width may not have followed a resize yet while hidden.
    int clientWidth = contentsRect().width();
    if (verticalScrollBar()->isVisibleTo(this))
        clientWidth -= verticalScrollBar()->width();
    const int size = TextWidth(horizontalHeaderItem(SizeColumn)->text()) + 8;
    // Never below 0: with a negative rest the lower bound given to std::clamp could exceed the
    // upper one, which it does not allow.
    const int rest = std::max(clientWidth - size, 0);
    const int status = std::clamp(TextWidth(QLatin1String(kWidestUsualStatus)), rest * 3 / 10, rest / 2);
    const int file = (rest - status) * 11 / 20;
    setColumnWidth(FileColumn, file);
    setColumnWidth(SizeColumn, size);
    // The path column takes the remainder instead of its own fraction, so rounding leaves no gap
    // at the right edge.
    setColumnWidth(PathColumn, rest - status - file);
    setColumnWidth(StatusColumn, status);
}

bool CMyListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // A vertical scroll bar that comes or goes changes the width to fill.
        const bool result = QTableWidget::viewportEvent(event);
        // Runs after the base class has handled the resize, so the columns are fitted to the new
        // layout.
        ResizeColumns();
        return result;
    }
    // Answered here in full, and true is returned so that the base class does not show a tooltip
    // of its own. Empty text, or a place without a cell, hides one still on screen.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex cell = indexAt(help->pos());
        const QString tip = cell.isValid() ? CellToolTip(cell.row(), cell.column()) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(cell));
        return true;
    }
    return QTableWidget::viewportEvent(event);
}

QString CMyListCtrl::CellToolTip(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    if (!cell)
        return QString();
    if (!cell->toolTip().isEmpty())
        return cell->toolTip();
    // The check box takes space from the file name. In a column of 100 pixels with a 16 pixel
    // indicator, 78 remain, so a text measured at 80 gets a tooltip though it is narrower than the
    // column.
    int room = columnWidth(column);
    if (column == FileColumn)
        room -= style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + 6;     // the check box
    return TextWidth(cell->text()) > room ? cell->text() : QString();
}

// Selection works by whole rows, so the first cell answers for its row. A row number out of range
// gives false.
bool CMyListCtrl::IsRowSelected(int row) const
{
    const QTableWidgetItem* cell = item(row, FileColumn);
    return cell && cell->isSelected();
}

bool CMyListCtrl::IsRowVisible(int row) const
{
    const QTableWidgetItem* cell = item(row, FileColumn);
    return cell && visualItemRect(cell).intersects(viewport()->rect());
}

// Returns the new row's number, which holds until a row above it is removed. The table owns the
// four cells once they are set.
int CMyListCtrl::AppendRow(const QString& fileName, const QString& sizeText, const QString& folder)
{
    const int row = rowCount();
    // Filling the cells would otherwise report a check change for a row that is only half built.
    // The model's own signals are not blocked, so the view still learns of the row.
    const bool blocked = blockSignals(true);
    insertRow(row);
    const auto flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    auto* file = new QTableWidgetItem(fileName);
    file->setFlags(flags | Qt::ItemIsUserCheckable);
    file->setCheckState(Qt::Unchecked);
    setItem(row, FileColumn, file);
    auto* size = new QTableWidgetItem(sizeText);
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->setFlags(flags);
    setItem(row, SizeColumn, size);
    auto* path = new QTableWidgetItem(folder);
    path->setFlags(flags);
    setItem(row, PathColumn, path);
    auto* status = new QTableWidgetItem(QString());
    status->setFlags(flags);
    setItem(row, StatusColumn, status);
    blockSignals(blocked);
    // The new row is unchecked, so a checked header box must be cleared; the blocked handler could
    // not do it.
    ReevaluateHeader();
    return row;
}

QString CMyListCtrl::Text(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

// A cell that does not exist is passed over silently.
void CMyListCtrl::SetText(int row, int column, const QString& text)
{
    QTableWidgetItem* cell = item(row, column);
    if (!cell)
        return;
    cell->setText(text);
}

// An empty text takes the tooltips away again, after which CellToolTip falls back to showing texts
// that are cut.
void CMyListCtrl::SetRowToolTip(int row, const QString& text)
{
    for (int column = 0; column < columnCount(); ++column)
        if (QTableWidgetItem* cell = item(row, column))
            cell->setToolTip(text);
}

QString CMyListCtrl::RowToolTip(int row) const
{
    const QTableWidgetItem* cell = item(row, FileColumn);
    return cell ? cell->toolTip() : QString();
}

bool CMyListCtrl::IsChecked(int row) const
{
    const QTableWidgetItem* cell = item(row, FileColumn);
    return cell && cell->checkState() == Qt::Checked;
}

// Going through the cell makes the itemChanged handler emit RowCheckChanged and update the header
// box, unless signals are blocked, as in ToggleFromHeader.
void CMyListCtrl::SetChecked(int row, bool checked)
{
    if (QTableWidgetItem* cell = item(row, FileColumn))
        cell->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Rows below move up by one, so a caller deleting several by number should go from the last to the
// first.
void CMyListCtrl::DeleteRow(int row)
{
    removeRow(row);
}

void CMyListCtrl::DeleteAllRows()
{
    setRowCount(0);
    ReevaluateHeader();
}

void CMyListCtrl::keyPressEvent(QKeyEvent* event)
{
    const int row = currentRow();
    // The keypad flag is ignored, so that Enter on the number pad acts like the main one.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && row >= 0) {
        switch (event->key()) {
        case Qt::Key_Space:
            SetChecked(row, !IsChecked(row));
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit RowOpened(row);
            event->accept();
            return;
        case Qt::Key_F2:
            emit RowDetailsRequested(row);
            event->accept();
            return;
        default:
            break;
        }
    }
    // Home and End reach the first and the last row shown, whatever the column.
    if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End)
        && (event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier | Qt::ShiftModifier)) == Qt::NoModifier) {
        // Looks from the wanted end for the first row that is not hidden. With 5 rows and the last
        // one hidden, End tries row 4 and settles on row 3. When no row is shown the target stays
        // -1 and the key is used up without effect.
        int target = -1;
        for (int candidate = 0; candidate < rowCount(); ++candidate) {
            const int shown = event->key() == Qt::Key_Home ? candidate : rowCount() - 1 - candidate;
            if (!isRowHidden(shown)) {
                target = shown;
                break;
            }
        }
        if (target >= 0) {
            const QItemSelectionModel::SelectionFlags flags = event->modifiers() & Qt::ShiftModifier
                ? QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows
                : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
            selectionModel()->setCurrentIndex(model()->index(target, FileColumn), flags);
            scrollToItem(item(target, FileColumn));
        }
        event->accept();
        return;
    }
    // A plain Space arrives here when there is no current row. It is swallowed so that the base
    // class does not act on it.
    if (event->key() == Qt::Key_Space && plain) {
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void CMyListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex cell = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && cell.isValid()) {
        emit RowOpened(cell.row());
        event->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}

void CMyListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key: the current row's menu, at that row.
        const int row = currentRow();
        const QTableWidgetItem* cell = row >= 0 ? item(row, FileColumn) : nullptr;
        const QPoint at = cell ? visualItemRect(cell).bottomLeft() : QPoint(0, 0);
        // A current row scrolled out of view is reported as -1, so the menu is not tied to a row
        // the user cannot see.
        emit RowMenuRequested(cell && IsRowVisible(row) ? row : -1, viewport()->mapToGlobal(at));
    } else {
        // A mouse's menu comes through the viewport, in its coordinates.
        const QModelIndex cell = indexAt(event->pos());
        emit RowMenuRequested(cell.isValid() ? cell.row() : -1, event->globalPos());
    }
    event->accept();
}

bool CMyListCtrl::IsHeaderChecked() const
{
    return header->checked;
}

QRect CMyListCtrl::HeaderBoxRect() const
{
    return header->BoxRect();
}

// Works in two passes: first every box is set with signals blocked, then each row is reported. A
// listener that asks about other rows during the first report thus sees their final state, and the
// header is worked out once instead of after each row. Rows that already had the wanted state are
// reported too, and hidden rows are included.
void CMyListCtrl::ToggleFromHeader()
{
    const bool check = !header->checked;
    const bool blocked = blockSignals(true);
    for (int row = 0; row < rowCount(); ++row)
        SetChecked(row, check);
    blockSignals(blocked);
    for (int row = 0; row < rowCount(); ++row)
        emit RowCheckChanged(row, check);
    // The header's mark changes here, from the rows themselves. With no rows it stays clear,
    // whatever was clicked.
    ReevaluateHeader();
}

// An empty list counts as not checked. The loop stops at the first unchecked row, and the header
// is repainted only when its mark changes.
void CMyListCtrl::ReevaluateHeader()
{
    bool all = rowCount() > 0;
    for (int row = 0; all && row < rowCount(); ++row)
        all = IsChecked(row);
    if (all != header->checked) {
        header->checked = all;
        header->viewport()->update();
    }
}

void CMyListCtrl::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptLocalPaths(event);
}

// Each move is answered again by the same test; the base class would judge the data by the types
// its model accepts.
void CMyListCtrl::dragMoveEvent(QDragMoveEvent* event)
{
    AcceptLocalPaths(event);
}

// The base class is not called, so the table does not try to insert the dropped data as cells.
void CMyListCtrl::dropEvent(QDropEvent* event)
{
    const QStringList paths = AcceptLocalPaths(event);
    if (!paths.isEmpty())
        emit PathsDropped(paths);
}
