#pragma once
// The about box: "Paginor 1.0", the window icon and the maker's notice.

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override = default;

    QString ProductLine() const;
};
