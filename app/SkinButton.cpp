/*
 * Paints a button by reducing its state to one look and drawing that look's pixmap over a
 * background. SetSkin fills the pictures, CurrentLook ranks the states, and paintEvent asks it
 * afresh at each paint, so no look is stored that could go stale. The mouse handlers keep one
 * flag, mouseOver, and pass their events on to QAbstractButton, which tracks the down and checked
 * states. The background picture is borrowed by pointer, so it must stay alive until another
 * background is set or the button is gone.
 */
#include "app/SkinButton.h"

#include "app/Artwork.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Grey, lighter and half see-through: the picture as a disabled control.
QPixmap Greyed(const QPixmap& picture)
{
    // This format holds one unpremultiplied QRgb per pixel, so the cast below fits and alpha can
    // change without touching the colour.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Black (0) becomes 85 and white (255) becomes 212; an opaque alpha of 255 becomes
            // 140.
            const int grey = (qGray(line[x]) + 170) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 11 / 20);
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

CxSkinButton::CxSkinButton(QWidget* parent, Kind kind)
    : QAbstractButton(parent)
    , kind(kind)
{
    setCheckable(kind != PushButton);
    // Auto-exclusive buttons with the same parent uncheck one another.
    setAutoExclusive(kind == RadioButton);
    // Moves must arrive with no mouse button held, or hover could not come back after a click
    // until the pointer left and re-entered.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
}

void CxSkinButton::SetSkin(int normalId, int pressedId, int hoverId, int disabledId, int focusedId)
{
    normal = {normalId, SkinPicture(normalId)};
    pressed = {pressedId, SkinPicture(pressedId)};
    hover = {hoverId, SkinPicture(hoverId)};
    disabled = {disabledId, SkinPicture(disabledId)};
    // Number 0 means no focused picture; the null pixmap then keeps CurrentLook from choosing
    // FocusedLook.
    focused = {focusedId, focusedId ? SkinPicture(focusedId) : QPixmap()};
    // Greyed once here, since the pixel loop would be wasteful at every paint.
    greyedDisabled = disabled.pixmap.isNull() ? QPixmap() : Greyed(disabled.pixmap);
    if (!normal.pixmap.isNull())
        resize(normal.pixmap.size());
    update();
}

void CxSkinButton::SetBackground(const QPixmap* picture)
{
    parentPicture = picture;
    update();
}

void CxSkinButton::SetBackground(const QColor& colour)
{
    // paintEvent prefers a picture to a colour, so the old picture has to go for the colour to
    // show.
    parentPicture = nullptr;
    backgroundColour = colour;
    update();
}

CxSkinButton::Look CxSkinButton::CurrentLook() const
{
    // The order is the priority: a checked box under the mouse looks pressed, and a focused button
    // under the mouse shows hover. Disabled comes first because the other flags may still be set.
    if (!isEnabled())
        return DisabledLook;
    if (isDown() || isChecked())
        return PressedLook;
    if (mouseOver)
        return HoverLook;
    if (hasFocus() && !focused.pixmap.isNull())
        return FocusedLook;
    return NormalLook;
}

int CxSkinButton::CurrentPictureId() const
{
    // For a disabled button this is the number of the picture as loaded, though the greyed copy is
    // what gets painted.
    return PictureFor(CurrentLook()).id;
}

const CxSkinButton::Picture& CxSkinButton::PictureFor(Look look) const
{
    switch (look) {
    case DisabledLook: return disabled;
    case PressedLook: return pressed;
    case HoverLook: return hover;
    case FocusedLook: return focused;
    case NormalLook: break;
    }
    return normal;
}

QSize CxSkinButton::sizeHint() const
{
    return normal.pixmap.isNull() ? QSize(75, 23) : normal.pixmap.size();
}

void CxSkinButton::paintEvent(QPaintEvent* /*event*/)
{
    // Drawn off-screen and copied in one step, so state changes never flicker.
    QPixmap buffer(size());
    {
        // The inner block ends this painter before the buffer is copied to the widget.
        QPainter painter(&buffer);
        if (parentPicture && !parentPicture->isNull()) {
            // The block of the parent's picture at the button's row, from its left edge.
            const QRect source(0, y(), width(), height());
            painter.drawPixmap(rect(), *parentPicture, source);
        } else {
            painter.fillRect(rect(), backgroundColour.isValid() ? backgroundColour : palette().button().color());
        }
        const Look look = CurrentLook();
        const QPixmap& picture = look == DisabledLook ? greyedDisabled : PictureFor(look).pixmap;
        if (!picture.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(rect(), picture);
        }
        // Focus still needs a mark when a pressed or hover picture outranks the focused one.
        if (hasFocus() && look != FocusedLook) {
            // A dark line under a white dotted one shows on light and dark pictures alike.
            const QRectF mark = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(QColor(0, 30, 70, 160), 1));
            painter.drawRect(mark);
            painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
            painter.drawRect(mark);
        }
        if (!text().isEmpty()) {
            // Enabled text takes the Active colour even while the window is inactive.
            painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        }
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void CxSkinButton::enterEvent(QEnterEvent* event)
{
    if (!isDown() && !mouseOver) {
        mouseOver = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CxSkinButton::leaveEvent(QEvent* event)
{
    if (mouseOver) {
        mouseOver = false;
        update();
    }
    QAbstractButton::leaveEvent(event);
}

void CxSkinButton::mousePressEvent(QMouseEvent* event)
{
    // Pressing ends the hover look; the next move over the button starts it again.
    if (event->button() == Qt::LeftButton)
        mouseOver = false;
    QAbstractButton::mousePressEvent(event);
}

void CxSkinButton::mouseMoveEvent(QMouseEvent* event)
{
    // While a mouse button is held, moves also arrive from outside the widget; the rectangle test
    // keeps those from starting hover.
    if (!isDown() && !mouseOver && rect().contains(event->position().toPoint())) {
        mouseOver = true;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CxSkinButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier, so that one is ignored; Ctrl+Enter and the like
    // go to the base class.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (isEnabled())
            click();
        // Accepted even when nothing was clicked, so the key does not travel on to the parent.
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
