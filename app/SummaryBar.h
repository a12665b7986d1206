#pragma once
// The line under the list, wrapped onto a second line where it needs one.
// While a batch runs it shows notes (books dropped meanwhile, or why they
// were not added); after a batch, what the batch came to, with "Show
// failed only" and "Open output folder". At its right end, how many books
// the list holds.

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

class CSummaryBar : public QWidget {
    Q_OBJECT
public:
    explicit CSummaryBar(QWidget* parent = nullptr);
    ~CSummaryBar() override = default;

    void ShowNote(const QString& text);     // until the next note, summary or Clear
    // The filter is offered when some book failed; the folder when there is one to open.
    void ShowSummary(const QString& text, bool anyFailed, bool folderToOpen);
    void Clear();                           // the filter turns off
    QString Text() const;
    void ShowCount(const QString& text);    // "120 books"

    QLabel* Line() const { return line; }
    QLabel* Count() const { return count; }
    QCheckBox* FailedOnly() const { return failedOnly; }
    QPushButton* OpenFolder() const { return openFolder; }

signals:
    void FailedOnlyToggled(bool on);
    void OpenFolderClicked();

private:
    QLabel* line;
    QLabel* count;
    QCheckBox* failedOnly;
    QPushButton* openFolder;
};
