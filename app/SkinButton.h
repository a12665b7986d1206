#pragma once
// A button drawn from pictures, one per state (normal, pressed, hover,
// focused, disabled), over a block of its parent's picture or a colour.
// Without a focused picture, keyboard focus shows as a dotted frame; a
// disabled button shows its picture greyed. Space and Enter press it.

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

class CxSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Kind { PushButton, CheckBox, RadioButton };
    enum Look { NormalLook, PressedLook, HoverLook, FocusedLook, DisabledLook };

    explicit CxSkinButton(QWidget* parent = nullptr, Kind kind = PushButton);
    ~CxSkinButton() override = default;

    // Loads the pictures by number and takes the normal picture's size.
    void SetSkin(int normal, int pressed, int hover, int disabled, int focused = 0);
    // The block of parentPicture at the button's row is drawn behind it.
    void SetBackground(const QPixmap* parentPicture);
    void SetBackground(const QColor& colour);

    Kind ButtonKind() const { return kind; }
    Look CurrentLook() const;            // the picture the next paint shows
    int CurrentPictureId() const;
    bool IsMouseOver() const { return mouseOver; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Picture {
        int id = 0;
        QPixmap pixmap;
    };
    const Picture& PictureFor(Look look) const;

    Kind kind;
    Picture normal, pressed, hover, focused, disabled;
    QPixmap greyedDisabled;
    const QPixmap* parentPicture = nullptr;
    QColor backgroundColour;
    bool mouseOver = false;
};
