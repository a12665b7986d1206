#include "app/AboutDlg.h"

#include "app/Artwork.h"
#include "app/logic/WindowTexts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

// The template's 203 x 74 dialog units (305 x 120 pixels) at the least; a
// layout lets the box grow until every line shows whole in the font in use.
CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(texts::kAboutTitle));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("1021"));
    icon->setPixmap(WindowIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* product = new QLabel(ProductLine(), this);
    product->setObjectName(QStringLiteral("1020"));
    // The program is free software under the AGPL: the box says so.
    auto* notice = new QLabel(QString::fromUtf8(texts::kCopyrightLine), this);
    auto* licence = new QLabel(QString::fromUtf8(texts::kLicenceLines), this);
    licence->setObjectName(QStringLiteral("licence"));
    licence->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(21, 16, 11, 13);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    grid->addWidget(icon, 0, 0, 3, 1);
    grid->addWidget(product, 0, 1);
    grid->addWidget(notice, 1, 1);
    grid->addWidget(licence, 2, 1);
    grid->addWidget(ok, 3, 1, Qt::AlignRight);
    grid->setRowMinimumHeight(3, 30);
    grid->setColumnStretch(1, 1);
    setFixedSize(grid->sizeHint().expandedTo(QSize(305, 120)));
}

QString CAboutDlg::ProductLine() const
{
    return QStringLiteral("%1 %2").arg(QLatin1String(texts::kProductName), QLatin1String(texts::kProductVersion));
}
