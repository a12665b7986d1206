/*
 * Lays out one row of text, a filter box, a button and a count, and switches the middle two on and
 * off as the text changes. Notes and summaries share one label, so the newer replaces the older,
 * while the count is set on its own. User actions leave only as the bar's own signals; the bar
 * filters and opens nothing itself.
 */
#include "app/SummaryBar.h"

#include "app/logic/WindowTexts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>

CSummaryBar::CSummaryBar(QWidget* parent)
    : QWidget(parent)
    , line(new QLabel(this))
    , count(new QLabel(this))
    , failedOnly(new QCheckBox(QString::fromUtf8(texts::kFailedOnly), this))
    , openFolder(new QPushButton(QString::fromUtf8(texts::kOpenOutputFolder), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // A long line wraps onto a second one, never widens the bar; its whole text is also the tooltip.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Plain text keeps characters such as "<" in a shown name from being read as markup.
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    line->setAccessibleName(QStringLiteral("Batch summary"));
    count->setTextFormat(Qt::PlainText);
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    count->setAccessibleName(QStringLiteral("Books in the list"));
    // Only the line has a stretch factor, so it takes the width the others leave.
    layout->addWidget(line, 1);
    layout->addWidget(failedOnly);
    layout->addWidget(openFolder);
    layout->addWidget(count);
    // Inside a QDialog a push button is auto-default, and Enter pressed elsewhere could otherwise
    // open the folder.
    openFolder->setAutoDefault(false);
    failedOnly->hide();
    openFolder->hide();
    connect(failedOnly, &QCheckBox::toggled, this, &CSummaryBar::FailedOnlyToggled);
    connect(openFolder, &QPushButton::clicked, this, &CSummaryBar::OpenFolderClicked);
}

void CSummaryBar::ShowNote(const QString& text)
{
    line->setText(text);
    line->setToolTip(text);
}

void CSummaryBar::ShowSummary(const QString& text, bool anyFailed, bool folderToOpen)
{
    ShowNote(text);
    failedOnly->setVisible(anyFailed);
    openFolder->setVisible(folderToOpen);
}

void CSummaryBar::Clear()
{
    ShowNote(QString());
    // If the box was ticked, this emits toggled and so FailedOnlyToggled(false), which tells
    // listeners to drop the filter; if it was not, no signal goes out.
    failedOnly->setChecked(false);
    failedOnly->hide();
    openFolder->hide();
}

QString CSummaryBar::Text() const
{
    return line->text();
}

void CSummaryBar::ShowCount(const QString& text)
{
    count->setText(text);
}
