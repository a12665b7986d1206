#pragma once
// Where the main window opens: the placement kept from the last run, fitted
// onto the screens there are now, or on the first start the middle of the
// main screen. Rectangles are in screen pixels; right and bottom edges lie
// just outside (a window at 40 of width 900 has its right edge at 940).

#include <cstdint>
#include <vector>

struct ScreenRect {
    int32_t x = 0, y = 0, width = 0, height = 0;

    int32_t Right() const { return x + width; }
    int32_t Bottom() const { return y + height; }
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const ScreenRect&) const = default;
};

// How far the frame (title bar and borders) reaches beyond the client area.
struct FrameMargins {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const FrameMargins&) const = default;
};

// The placement the settings keep: left and top are where the frame's
// top-left corner was, right and bottom add the size the window is given
// (its client area in the Linux window, its outer rectangle in the Windows
// one, where the frame is then none). Right 0 means nothing was kept yet.
// The frame's margins are kept with it, so that the window comes back
// exactly where it was, whatever frame the desktop gives it.
struct SavedPlacement {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool maximized = false;
    FrameMargins frame;
    bool frameKnown = false;
};

// A window of this size in the middle of the screen, never above or left of it.
ScreenRect CentredOn(int32_t width, int32_t height, const ScreenRect& screen);
// A window's outer rectangle wholly on one screen's available area: the
// screen that holds most of it (or, when none holds any, the nearest). It is
// moved no further than it must, and shrunk to that area when it is larger.
ScreenRect OntoScreens(const ScreenRect& frame, const std::vector<ScreenRect>& screens);

ScreenRect ClientOf(const ScreenRect& frame, const FrameMargins& margins);
ScreenRect FrameOf(const ScreenRect& client, const FrameMargins& margins);

// The outer rectangle the window opens with: the kept one (a negative left
// or top edge raised to 0, the size kept) with the frame, fitted onto the
// screens; without one, a client area of firstWidth x firstHeight with its
// frame's corner in the middle of the main screen, smaller on a screen that
// cannot hold it with its frame.
ScreenRect OpeningFrame(const SavedPlacement& saved, const std::vector<ScreenRect>& screens,
                        const ScreenRect& mainScreen, int32_t firstWidth, int32_t firstHeight,
                        const FrameMargins& frame);
// What the settings keep of a window whose frame and client area are these.
SavedPlacement PlacementOf(const ScreenRect& frame, const ScreenRect& client, bool maximized);
