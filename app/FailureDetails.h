#pragma once
// Why a book failed or was skipped, whole, in a box read with the keyboard
// alone: the text takes the focus (a screen reader reads it), every line
// can be selected, "Copy" puts all of it on the clipboard, Escape closes.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class CFailureDetailsDlg : public QDialog {
    Q_OBJECT
public:
    CFailureDetailsDlg(const QString& heading, const QString& details, QWidget* parent = nullptr);
    ~CFailureDetailsDlg() override = default;

    void Copy();     // the heading and the details, as shown

    QPlainTextEdit* DetailsBox() const { return detailsBox; }
    QPushButton* CopyButton() const { return copyButton; }

protected:
    void showEvent(QShowEvent* event) override;     // the text takes the focus

private:
    QLabel* headingLabel;
    QPlainTextEdit* detailsBox;
    QPushButton* copyButton;
};
