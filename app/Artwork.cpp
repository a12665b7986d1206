/*
 * Paints the window's skin and icon in code instead of loading image files. SkinPicture is the way
 * in for numbered pictures: it looks in a cache and on a miss calls DrawPicture, which first
 * searches the button table and then a switch of backgrounds. Buttons go through DrawButton, which
 * composes frame, glyph and label from one table row and a look. WindowIcon bypasses the cache and
 * draws the icon at five sizes. Everything here works on QPixmap and the application font, so it
 * needs a running QApplication and belongs on the GUI thread.
 */
#include "app/Artwork.h"

#include <QApplication>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QColor kHeaderTop(24, 64, 112);
const QColor kHeaderBottom(46, 112, 184);
// Also the end of the gradient, so the band always runs through its full colour range whatever its
// width.
const int kHeaderHeight = 87;

enum class Glyph { None, Plus, Folder, Minus, Cross, Question, Arrow, CheckArrow };
enum class Look { Normal, Pressed, Hover };
enum class Tone { OnHeader, Convert, Stop };

// One button with the picture numbers of its three looks. The order is normal, pressed, hover, and
// the numbers in a row need not be consecutive, so a swapped pair would show up only as a wrong
// look on screen.
struct ButtonArt {
    int normal, pressed, hover;
    int width, height;
    const char* label;
    Glyph glyph;
    Tone tone;
};

// The eight image buttons: their picture numbers, sizes and labels (the
// mnemonic letter underlined, as the button's shortcut is Alt and it).
const std::array<ButtonArt, 8> kButtons{{
    {144, 189, 143, 156, 44, "&Add File(s)", Glyph::Plus, Tone::OnHeader},
    {147, 145, 146, 156, 44, "Add Fol&der", Glyph::Folder, Tone::OnHeader},
    {162, 160, 161, 156, 44, "&Remove Selected", Glyph::Minus, Tone::OnHeader},
    {159, 157, 158, 138, 44, "Remove A&ll", Glyph::Cross, Tone::OnHeader},
    {156, 154, 155, 77, 37, "&Help", Glyph::Question, Tone::OnHeader},
    {150, 148, 149, 144, 48, "&Convert All", Glyph::Arrow, Tone::Convert},
    {153, 151, 152, 186, 50, "Convert &Selected", Glyph::CheckArrow, Tone::Convert},
    {165, 163, 164, 39, 25, "S&top", Glyph::None, Tone::Stop},
}};

// Shared by pictures 191 and 218, so that a button which takes its background from the
// whole-window picture matches the band pixel for pixel.
void PaintHeaderBand(QPainter& painter, int width)
{
    QLinearGradient band(0, 0, 0, kHeaderHeight);
    band.setColorAt(0, kHeaderTop);
    band.setColorAt(1, kHeaderBottom);
    painter.fillRect(0, 0, width, kHeaderHeight, band);
    // A faint white line, 40 of 255 opaque, that lightens the top edge.
    painter.fillRect(0, 0, width, 1, QColor(255, 255, 255, 40));
}

QPixmap Canvas(int width, int height, const QColor& fill = Qt::transparent)
{
    QPixmap picture(width, height);
    // A new QPixmap holds undefined pixels until it is filled; the transparent default also gives
    // the picture the alpha channel that the buttons need around their rounded corners.
    picture.fill(fill);
    return picture;
}

void DrawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour)
{
    // Leaves before save, so that save and restore stay paired.
    if (glyph == Glyph::None)
        return;
    // The pen, brush and font set below are undone at the end, and the caller's label is not drawn
    // with them.
    painter.save();
    painter.setPen(QPen(colour, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box);
    const QPointF centre = box.center();
    // Strokes reach about a quarter of the ring's width from its centre: a ring of 20 pixels gives
    // an arm of 5.2, well inside the radius of 10.
    const qreal arm = box.width() * 0.26;
    painter.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (glyph) {
    case Glyph::Plus:
        painter.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
        painter.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
        break;
    case Glyph::Minus:
        painter.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
        break;
    case Glyph::Cross:
        // The diagonals are shortened to 0.8 on each axis, since a full arm both ways would reach
        // 1.4 times as far from the centre as the strokes of the plus.
        painter.drawLine(centre - QPointF(arm, arm) * 0.8, centre + QPointF(arm, arm) * 0.8);
        painter.drawLine(centre + QPointF(-arm, arm) * 0.8, centre + QPointF(arm, -arm) * 0.8);
        break;
    case Glyph::Folder: {
        QPainterPath folder;
        // The body is wider than high and sits around the centre; the points after it cut a tab
        // into its upper left edge, and closeSubpath draws the left side.
        const QRectF body(centre.x() - arm, centre.y() - arm * 0.55, arm * 2, arm * 1.45);
        folder.moveTo(body.topLeft());
        folder.lineTo(body.left() + arm * 0.7, body.top());
        folder.lineTo(body.left() + arm * 0.9, body.top() + arm * 0.3);
        folder.lineTo(body.right(), body.top() + arm * 0.3);
        folder.lineTo(body.bottomRight());
        folder.lineTo(body.bottomLeft());
        folder.closeSubpath();
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(folder);
        break;
    }
    case Glyph::Question: {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(static_cast<int>(box.height() * 0.7));
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Glyph::Arrow:
    case Glyph::CheckArrow: {
        painter.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
        painter.drawLine(centre + QPointF(arm, 0), centre + QPointF(arm * 0.3, -arm * 0.7));
        painter.drawLine(centre + QPointF(arm, 0), centre + QPointF(arm * 0.3, arm * 0.7));
        // Both arrows share the shaft and head; this one gets an extra dot at the upper left,
        // which the round pen cap makes visible.
        if (glyph == Glyph::CheckArrow)
            painter.drawPoint(centre - QPointF(arm, arm * 0.9));
        break;
    }
    case Glyph::None:
        break;
    }
    painter.restore();
}

// Largest bold font up to maxPixels whose label fits into width.
QFont LabelFont(const QString& label, int maxPixels, qreal width)
{
    QFont font = QApplication::font();
    font.setBold(true);
    // Tries sizes downwards, so the first that fits is the largest. The smallest size tried is 8:
    // a label too wide even for that is returned at 8 pixels and may overrun its box.
    for (int pixels = maxPixels; pixels > 7; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetricsF(font).horizontalAdvance(label) <= width)
            break;
    }
    return font;
}

QPixmap DrawButton(const ButtonArt& art, Look look)
{
    QPixmap picture = Canvas(art.width, art.height);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The inset of one pixel keeps the antialiased outline within the picture instead of cutting
    // it off at the edge.
    const QRectF frame = QRectF(picture.rect()).adjusted(1, 1, -1, -1);
    // Half the height less 2 limits the corners on a low button. The lowest in the table is 25
    // high, which gives 10.5, so the radius comes to 7 for the whole table.
    const qreal radius = std::min<qreal>(art.height / 2.0 - 2, 7);
    const bool pressed = look == Look::Pressed;
    const bool hover = look == Look::Hover;

    QColor text = Qt::white;
    if (art.tone == Tone::OnHeader) {
        // Translucent fills, because these buttons lie on the header band and let it show through:
        // white lightens it, more so under the mouse, and dark blue darkens it while pressed.
        const QColor fill = pressed ? QColor(0, 20, 50, 90) : QColor(255, 255, 255, hover ? 70 : 30);
        painter.setPen(QPen(QColor(255, 255, 255, hover ? 210 : 120), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, radius, radius);
    } else {
        const bool stop = art.tone == Tone::Stop;
        QColor top = stop ? QColor(224, 92, 80) : QColor(70, 150, 222);
        QColor bottom = stop ? QColor(178, 40, 34) : QColor(28, 92, 168);
        if (hover) {
            top = top.lighter(112);
            bottom = bottom.lighter(115);
        }
        // Turning the gradient upside down makes the button look pushed in without a further pair
        // of colours.
        if (pressed)
            std::swap(top, bottom);
        QLinearGradient fill(0, frame.top(), 0, frame.bottom());
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        painter.setPen(QPen(stop ? QColor(140, 30, 26) : QColor(22, 70, 130), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, radius, radius);
        painter.setPen(QPen(QColor(255, 255, 255, 70), 1));
        painter.setBrush(Qt::NoBrush);
        // A second, light outline just inside the first. Its radius is smaller by the same one
        // pixel, which keeps the two corners concentric.
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    // A pressed button moves its glyph and label by one pixel right and down while the frame stays
    // put.
    const QPointF shift = pressed ? QPointF(1, 1) : QPointF(0, 0);
    QRectF labelBox = frame.adjusted(6, 0, -6, 0).translated(shift);
    if (art.glyph != Glyph::None) {
        const qreal side = std::round(art.height * 0.46);
        const QRectF glyphBox(labelBox.left() + 4, frame.center().y() - side / 2 + shift.y(), side, side);
        DrawGlyph(painter, art.glyph, glyphBox, text);
        // The label gets what the glyph leaves. For a button of 156 x 44 the box starts as 7 to
        // 149, the glyph takes 11 to 31, and the label is centred in 37 to 149, which is 112
        // pixels.
        labelBox.setLeft(glyphBox.right() + 6);
    }
    const QString label = QString::fromLatin1(art.label);
    // The ampersand is drawn as an underline and takes no room, so it is removed before measuring;
    // left in, it could force a smaller font than needed.
    painter.setFont(LabelFont(QString(label).remove(QLatin1Char('&')), art.tone == Tone::Stop ? 10 : 13,
                              labelBox.width()));
    painter.setPen(text);
    const int align = art.glyph == Glyph::None ? Qt::AlignCenter : (Qt::AlignVCenter | Qt::AlignHCenter);
    painter.drawText(labelBox, align | Qt::TextShowMnemonic, label);
    return picture;
}

QPixmap DrawAdsPicture()
{
    QPixmap picture = Canvas(245, 456, Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A margin of 12 pixels on each side: 245 - 24 = 221 and 456 - 24 = 432.
    const QRectF card(12, 12, 221, 432);
    QLinearGradient fill(0, card.top(), 0, card.bottom());
    fill.setColorAt(0, kHeaderTop);
    fill.setColorAt(1, kHeaderBottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(card, 12, 12);

    // An open book.
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(255, 255, 255, 40));
    QPainterPath book;
    const QPointF spine(122, 150);
    // The outline starts at the foot of the spine, runs round the left page to the top of the
    // spine and returns by the right page. The offsets on the right are those on the left with x
    // negated, so a change to one page has to be mirrored in the other.
    book.moveTo(spine);
    book.cubicTo(spine + QPointF(-20, -22), spine + QPointF(-50, -22), spine + QPointF(-66, -12));
    book.lineTo(spine + QPointF(-66, -82));
    book.cubicTo(spine + QPointF(-50, -92), spine + QPointF(-20, -92), spine + QPointF(0, -70));
    book.cubicTo(spine + QPointF(20, -92), spine + QPointF(50, -92), spine + QPointF(66, -82));
    book.lineTo(spine + QPointF(66, -12));
    book.cubicTo(spine + QPointF(50, -22), spine + QPointF(20, -22), spine);
    book.closeSubpath();
    painter.drawPath(book);
    painter.drawLine(spine, spine + QPointF(0, -70));

    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(card.left(), 180, card.width(), 40), Qt::AlignCenter, QStringLiteral("Paginor"));
    font.setPixelSize(17);
    painter.setFont(font);
    painter.drawText(QRectF(card.left(), 222, card.width(), 28), Qt::AlignCenter,
                     QStringLiteral("MOBI \u2192 EPUB"));
    font.setBold(false);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(220, 234, 250));
    painter.drawText(QRectF(card.left() + 16, 268, card.width() - 32, 120), Qt::AlignHCenter | Qt::TextWordWrap,
                     QStringLiteral("Convert whole shelves of e-books in one batch, and read them on any device."));
    painter.setPen(QColor(255, 255, 255, 160));
    painter.drawText(QRectF(card.left(), 400, card.width(), 24), Qt::AlignCenter, QStringLiteral("Quillmark"));
    return picture;
}

QPixmap DrawIcon(int side)
{
    QPixmap picture = Canvas(side, side);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing is laid out on a grid of 64 units and scaled to the side asked for; at 16 pixels
    // a unit is a quarter of a pixel.
    const qreal unit = side / 64.0;
    QLinearGradient fill(0, 0, 0, side);
    fill.setColorAt(0, kHeaderBottom);
    fill.setColorAt(1, kHeaderTop);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(2, 2, side - 4, side - 4) , 12 * unit, 12 * unit);
    painter.setBrush(Qt::white);
    // Two pages of 17 units with a gap of 2 between them: 14 to 31 and 33 to 50, which leaves 14
    // units free on either side.
    painter.drawRect(QRectF(14 * unit, 14 * unit, 17 * unit, 36 * unit));
    painter.drawRect(QRectF(33 * unit, 14 * unit, 17 * unit, 36 * unit));
    // At least one pixel wide, as the two units would shrink to half a pixel in the 16-pixel icon
    // and the lines would fade.
    painter.setPen(QPen(kHeaderTop, std::max<qreal>(1, 2 * unit)));
    for (int line = 0; line < 4; ++line) {
        // Lines at 21, 28, 35 and 42 units, within the pages' 14 to 50.
        const qreal y = (21 + line * 7) * unit;
        painter.drawLine(QPointF(17 * unit, y), QPointF(28 * unit, y));
        painter.drawLine(QPointF(36 * unit, y), QPointF(47 * unit, y));
    }
    return picture;
}

QPixmap DrawPicture(int resourceId)
{
    // The button numbers and those in the switch below do not overlap. A new picture has to keep
    // it so, because a match in the table returns first and would hide the case.
    for (const auto& art : kButtons) {
        if (resourceId == art.normal)
            return DrawButton(art, Look::Normal);
        if (resourceId == art.pressed)
            return DrawButton(art, Look::Pressed);
        if (resourceId == art.hover)
            return DrawButton(art, Look::Hover);
    }
    switch (resourceId) {
    case 191: {     // header band
        QPixmap picture = Canvas(800, kHeaderHeight);
        QPainter painter(&picture);
        PaintHeaderBand(painter, picture.width());
        return picture;
    }
    case 193: {     // horizontal rule
        QPixmap picture = Canvas(800, 5);
        QPainter painter(&picture);
        painter.fillRect(0, 0, 800, 2, QColor(18, 48, 86));
        painter.fillRect(0, 2, 800, 3, QColor(120, 166, 216));
        return picture;
    }
    case 194: {     // left column
        QPixmap picture = Canvas(5, 2000);
        QPainter painter(&picture);
        QLinearGradient fill(0, 0, 5, 0);
        fill.setColorAt(0, QColor(160, 192, 228));
        // The same colour that picture 192 starts with at its top.
        fill.setColorAt(1, QColor(214, 230, 247));
        painter.fillRect(picture.rect(), fill);
        return picture;
    }
    case 192: {     // body around the advertisement panel
        // 487 is the height of the whole-window picture, 574, less the header's 87.
        QPixmap picture = Canvas(800, 487);
        QPainter painter(&picture);
        QLinearGradient fill(0, 0, 0, 487);
        fill.setColorAt(0, QColor(214, 230, 247));
        fill.setColorAt(1, QColor(186, 210, 238));
        painter.fillRect(picture.rect(), fill);
        return picture;
    }
    case 141: {     // light panel behind the output and convert controls
        QPixmap picture = Canvas(518, 184, kPanelColour);
        QPainter painter(&picture);
        painter.fillRect(0, 0, 518, 1, QColor(200, 218, 238));
        return picture;
    }
    case 218: {     // whole window: the top image buttons take their background from it
        QPixmap picture = Canvas(800, 574, kPanelColour);
        QPainter painter(&picture);
        PaintHeaderBand(painter, picture.width());
        return picture;
    }
    case 197:
        return DrawAdsPicture();
    case 271:
        return DrawIcon(64);
    default:
        return {};
    }
}

} // namespace

QPixmap SkinPicture(int resourceId)
{
    // The cache lasts as long as the program and is not locked. The null picture of an unknown
    // number is stored as well, so asking again costs no second search.
    static QHash<int, QPixmap> drawn;
    auto found = drawn.find(resourceId);
    if (found == drawn.end())
        found = drawn.insert(resourceId, DrawPicture(resourceId));
    return found.value();
}

QIcon WindowIcon()
{
    QIcon icon;
    // Separate drawings let QIcon hand out an exact size, such as the about box's 32, where one
    // large picture would be scaled down and blur.
    for (int side : {16, 24, 32, 48, 64})
        icon.addPixmap(DrawIcon(side));
    return icon;
}
