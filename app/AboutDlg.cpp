/*
 * Lays out a small dialog in one grid: an icon in the left column beside three lines of text, and
 * below them an OK button that accepts the dialog. The constructor does the whole job and takes
 * the first line from ProductLine, which joins the two constants. The widgets end up as children
 * of the dialog, so Qt deletes them with it and no pointer to them is kept.
 */
#include "app/AboutDlg.h"

#include "app/Artwork.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// The window title spells the name out by itself, so a change of name has to be made there too.
const char* const kProductName = "Paginor";
const char* const kProductVersion = "1.0";

} // namespace

// The template's 203 x 74 dialog units (305 x 120 pixels) at the least; a
// layout lets the box grow until every line shows whole in the font in use.
CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Paginor"));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("1021"));
    icon->setPixmap(WindowIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* product = new QLabel(ProductLine(), this);
    product->setObjectName(QStringLiteral("1020"));
    auto* notice = new QLabel(QStringLiteral("Copyright (C) Quillmark. All rights reserved."), this);
    auto* licence = new QLabel(QStringLiteral("Converts MOBI e-books into EPUB books."), this);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(21, 16, 11, 13);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    // The icon spans the three text rows, so its 32 pixels do not stretch the first line away from
    // the others.
    grid->addWidget(icon, 0, 0, 3, 1);
    grid->addWidget(product, 0, 1);
    grid->addWidget(notice, 1, 1);
    grid->addWidget(licence, 2, 1);
    grid->addWidget(ok, 3, 1, Qt::AlignRight);
    grid->setRowMinimumHeight(3, 30);
    grid->setColumnStretch(1, 1);
    // Has to follow the last addWidget, as the hint measures what the grid holds by then.
    // expandedTo takes the larger value in each direction: a hint of 340 x 110 gives a box of 340
    // x 120.
    setFixedSize(grid->sizeHint().expandedTo(QSize(305, 120)));
}

QString CAboutDlg::ProductLine() const
{
    return QStringLiteral("%1 %2").arg(QLatin1String(kProductName), QLatin1String(kProductVersion));
}
