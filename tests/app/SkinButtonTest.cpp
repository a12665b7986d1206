/*
 * Drives CxSkinButton through its states and checks which picture it reports, how it is drawn and
 * which check state it keeps. The button tests show a parent window first, then send mouse, key or
 * hand-made events and read the result back from the button. Where the drawing matters, a grabbed
 * image of one state is compared with a grab taken earlier in the same test, so no reference
 * images are needed. Saturation reduces a grab to one number to tell a greyed drawing from a
 * coloured one. The last test needs no window and reads the pictures directly.
 */
#include "app/Artwork.h"
#include "app/SkinButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(SkinButton, PictureFollowsHoverPressLeaveAndDisable)
{
    // The button is given this pixmap's address, so it is declared first and is destroyed after
    // the button.
    const QPixmap whole = SkinPicture(218);
    QWidget parent;
    parent.resize(300, 120);
    CxSkinButton button(&parent);
    button.move(10, 23);
    // As the checks below bear out, the first three ids are the normal, pressed and hover
    // pictures.
    button.SetSkin(144, 189, 143, 144);
    button.SetBackground(&whole);
    EXPECT_EQ(button.size(), QSize(156, 44));      // the normal picture's size
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);

    EXPECT_EQ(button.CurrentPictureId(), 144);
    const QImage normal = button.grab().toImage();

    // Sent by hand, so the test does not depend on where the real pointer is. The local point (20,
    // 20) plus the button's position (10, 23) gives (30, 43) in the window.
    QEnterEvent enter(QPointF(20, 20), QPointF(30, 43), QPointF(30, 43));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.CurrentPictureId(), 143);
    const QImage hover = button.grab().toImage();
    EXPECT_NE(hover, normal);

    // The pointer still counts as inside, so this also shows that pressed wins over hover.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(button.CurrentPictureId(), 189);
    EXPECT_NE(button.grab().toImage(), hover);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicked.count(), 1);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.CurrentPictureId(), 144);
    // Compares every pixel with the first grab, so a trace of the hover or pressed drawing would
    // fail here.
    EXPECT_EQ(button.grab().toImage(), normal);

    button.setEnabled(false);
    // The id alone cannot show the change, as 144 is both the first and the last id given to
    // SetSkin; the look can.
    EXPECT_EQ(button.CurrentLook(), CxSkinButton::DisabledLook);
    EXPECT_EQ(button.CurrentPictureId(), 144);
}

namespace {

// Mean saturation (0..255) of the pixels that differ from the background colour.
double Saturation(const QImage& image, const QColor& background)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // An exact match is needed to skip a pixel, so edge pixels blended with the background
            // are counted.
            if (pixel.rgb() == background.rgb())
                continue;
            sum += pixel.hsvSaturation() < 0 ? 0 : pixel.hsvSaturation();
            ++count;
        }
    // An image of nothing but background has a count of 0 and gives 0 instead of a division by
    // zero.
    return count ? sum / count : 0;
}

} // namespace

TEST(SkinButton, DisabledLooksGreyAndFocusShowsAMark)
{
    const QColor panel(247, 251, 255);
    QWidget parent;
    parent.resize(420, 120);
    CxSkinButton convert(&parent);
    // The first and last ids are equal, so any difference between the enabled and disabled grabs
    // must come from the drawing.
    convert.SetSkin(150, 148, 149, 150);
    convert.SetBackground(panel);
    // A second button to hold the focus, so that the first can be grabbed without its mark.
    CxSkinButton other(&parent);
    other.move(200, 0);
    other.SetSkin(153, 151, 152, 153);
    parent.show();
    parent.activateWindow();
    // A widget has the keyboard focus only while its window is active, so hasFocus below depends
    // on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    other.setFocus();

    const QImage normal = convert.grab().toImage();
    convert.setEnabled(false);
    const QImage disabled = convert.grab().toImage();
    EXPECT_NE(disabled, normal);
    // The blue picture turns grey.
    EXPECT_GT(Saturation(normal, panel), 100);
    EXPECT_LT(Saturation(disabled, panel), 10);
    EXPECT_EQ(convert.CurrentPictureId(), 150);      // still the normal picture, drawn greyed

    convert.setEnabled(true);
    ASSERT_EQ(convert.grab().toImage(), normal);
    convert.setFocus();
    ASSERT_TRUE(convert.hasFocus());
    const QImage focused = convert.grab().toImage();
    EXPECT_NE(focused, normal);
    // The mark runs along the inside of the edge: white dots on the top line, the middle untouched.
    int whiteOnMark = 0;
    // Four pixels are left out at each end. At a width of 144 that leaves 136 pixels, of which at
    // least 45 must be white, which a dotted line can meet.
    for (int x = 4; x < focused.width() - 4; ++x)
        if (focused.pixelColor(x, 3) == QColor(Qt::white))
            ++whiteOnMark;
    EXPECT_GE(whiteOnMark, (focused.width() - 8) / 3);
    EXPECT_EQ(focused.pixel(focused.width() / 2 - 30, focused.height() / 2 + 8),
              normal.pixel(normal.width() / 2 - 30, normal.height() / 2 + 8));
    other.setFocus();
    EXPECT_EQ(convert.grab().toImage(), normal);
}

TEST(SkinButton, CheckAndRadioKindsKeepTheirState)
{
    QWidget parent;
    // Both radio buttons share one parent, and checking the second must clear the first without
    // the test doing so.
    CxSkinButton first(&parent, CxSkinButton::RadioButton);
    CxSkinButton second(&parent, CxSkinButton::RadioButton);
    CxSkinButton box(&parent, CxSkinButton::CheckBox);
    for (CxSkinButton* button : {&first, &second, &box})
        button->SetSkin(150, 148, 149, 150);
    second.move(0, 60);
    box.move(0, 120);
    parent.resize(200, 200);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    QTest::mouseClick(&first, Qt::LeftButton);
    EXPECT_TRUE(first.isChecked());
    EXPECT_EQ(first.CurrentPictureId(), 148);      // checked shows the pressed picture
    QTest::mouseClick(&second, Qt::LeftButton);
    EXPECT_TRUE(second.isChecked());
    EXPECT_FALSE(first.isChecked());

    box.setFocus();
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_TRUE(box.isChecked());
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_FALSE(box.isChecked());
}

TEST(Artwork, PicturesHaveTheirFixedSizes)
{
    struct Case {
        int id;
        QSize size;
    };
    for (const Case& c : std::vector<Case>{{191, {800, 87}},  {193, {800, 5}},   {194, {5, 2000}},
                                           {192, {800, 487}}, {141, {518, 184}}, {218, {800, 574}},
                                           {197, {245, 456}}, {143, {156, 44}},  {189, {156, 44}},
                                           {158, {138, 44}},  {155, {77, 37}},   {149, {144, 48}},
                                           {152, {186, 50}},  {164, {39, 25}}})
        EXPECT_EQ(SkinPicture(c.id).size(), c.size) << c.id;
    // An id without a picture gives a null pixmap.
    EXPECT_TRUE(SkinPicture(1).isNull());
    EXPECT_FALSE(WindowIcon().isNull());
}
