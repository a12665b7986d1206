#include "app/AboutDlg.h"

#include "app/Artwork.h"

#include <QLabel>
#include <QPushButton>

namespace {

const char* const kProductName = "Paginor";
const char* const kProductVersion = "1.0";

} // namespace

// Dialog units of the 203 x 74 template, at 1.5 and 1.625 pixels per unit.
CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About.."));
    setFixedSize(305, 120);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("1021"));
    icon->setPixmap(WindowIcon().pixmap(32, 32));
    icon->setGeometry(21, 16, 32, 32);

    auto* product = new QLabel(ProductLine(), this);
    product->setObjectName(QStringLiteral("1020"));
    product->setGeometry(69, 16, 171, 18);

    auto* notice = new QLabel(QStringLiteral("Copyright (C) Quillmark. All rights reserved."), this);
    notice->setGeometry(69, 36, 225, 18);
    auto* licence = new QLabel(QStringLiteral("Converts MOBI e-books into EPUB books."), this);
    licence->setGeometry(69, 56, 225, 18);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(219, 84, 75, 23);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QString CAboutDlg::ProductLine() const
{
    return QStringLiteral("%1 %2").arg(QLatin1String(kProductName), QLatin1String(kProductVersion));
}
