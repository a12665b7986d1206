/*
 * Shows a heading over a read-only text box, with a Copy and a Close button. The constructor
 * builds and wires everything; showEvent then moves the focus to the text, and Copy reads the
 * texts back from the widgets.
 */
#include "app/FailureDetails.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const int kTextColumns = 64;
const int kTextLines = 7;

} // namespace

CFailureDetailsDlg::CFailureDetailsDlg(const QString& heading, const QString& details, QWidget* parent)
    : QDialog(parent)
    , headingLabel(new QLabel(heading, this))
    , detailsBox(new QPlainTextEdit(details, this))
    , copyButton(new QPushButton(QStringLiteral("&Copy"), this))
{
    setWindowTitle(QStringLiteral("Paginor"));
    headingLabel->setWordWrap(true);
    headingLabel->setBuddy(detailsBox);
    detailsBox->setReadOnly(true);
    // Read-only, yet the cursor moves and selects with the keys.
    detailsBox->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // Without this Tab could stay in the text box, and the buttons would be out of its reach.
    detailsBox->setTabChangesFocus(true);
    detailsBox->setAccessibleName(heading);
    const QFontMetrics metrics(detailsBox->font());
    // Room for about 64 average characters by 7 lines in the font in use; the layout's stretch
    // gives the box any extra height.
    detailsBox->setMinimumSize(metrics.averageCharWidth() * kTextColumns, metrics.lineSpacing() * kTextLines);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(copyButton, QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setText(QStringLiteral("C&lose"));
    // An auto-default button takes over Enter while it has the focus; with that off, Enter stays
    // with Close.
    copyButton->setAutoDefault(false);
    close->setDefault(true);
    connect(copyButton, &QPushButton::clicked, this, &CFailureDetailsDlg::Copy);
    // Close has the reject role, so the button ends the dialog the same way as Escape.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel);
    layout->addWidget(detailsBox, 1);
    layout->addWidget(buttons);
}

void CFailureDetailsDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // After the base class, which may place the focus itself.
    detailsBox->setFocus();
}

void CFailureDetailsDlg::Copy()
{
    QApplication::clipboard()->setText(headingLabel->text() + QLatin1Char('\n') + detailsBox->toPlainText());
}
