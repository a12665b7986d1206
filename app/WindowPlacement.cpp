/*
 * Carries a window's placement between the settings and Qt. RestorePlacement turns a saved
 * placement into a frame and a client area, while CurrentPlacement reads both back from the
 * window. KeepOnScreen corrects the window by the frame it really has.
 */
#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

const int kFirstWidth = 850;
const int kFirstHeight = 650;
// A usual title bar and border, until the window shows its own.
const FrameMargins kUsualFrame{8, 32, 8, 8};

} // namespace

QRect ToQRect(const ScreenRect& rect)
{
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

ScreenRect ToScreenRect(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

std::vector<ScreenRect> AvailableScreens()
{
    std::vector<ScreenRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back(ToScreenRect(screen->availableGeometry()));
    return screens;
}

void RestorePlacement(QWidget& window, const SavedPlacement& saved)
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen an empty rectangle goes to OpeningFrame.
    const ScreenRect mainScreen = primary ? ToScreenRect(primary->availableGeometry()) : ScreenRect{};
    const FrameMargins margins = saved.frameKnown ? saved.frame : kUsualFrame;
    const ScreenRect frame = OpeningFrame(saved, AvailableScreens(), mainScreen, kFirstWidth, kFirstHeight, margins);
    const ScreenRect client = ClientOf(frame, margins);
    if (saved.frameKnown) {
        // The client area where it was: the desktop puts the same frame around it.
        window.setGeometry(ToQRect(client));
    } else {
        // Qt's resize() takes the client size but move() takes the frame's corner, so the guessed
        // margins affect the size alone and not the position.
        window.resize(client.width, client.height);
        window.move(frame.x, frame.y);
    }
    if (saved.maximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

SavedPlacement CurrentPlacement(const QWidget& window)
{
    return PlacementOf(ToScreenRect(window.frameGeometry()), ToScreenRect(window.geometry()), window.isMaximized());
}

void KeepOnScreen(QWidget& window)
{
    if (window.isMaximized() || window.isFullScreen())
        return;
    const QRect frame = window.frameGeometry();
    const QRect fitted = ToQRect(OntoScreens(ToScreenRect(frame), AvailableScreens()));
    if (fitted == frame)
        return;
    // The client area shrinks by as much as the frame must: a frame 1000 wide fitted to 900 takes
    // a client width of 984 to 884.
    window.resize(window.size() - (frame.size() - fitted.size()));
    window.move(fitted.topLeft());
}
