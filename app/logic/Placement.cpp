/*
 * Works out where the main window opens and which values are kept of its place. OpeningFrame takes
 * the kept placement and sends it through OntoScreens, which picks a screen and moves or shrinks
 * the rectangle onto it; without a kept one it centres a first size with CentredOn. PlacementOf
 * goes the other way, from a window to the values to keep, and ClientOf and FrameOf undo each
 * other for the same margins. Nothing here holds state or asks the system: screens and margins
 * come in as arguments.
 */
#include "app/logic/Placement.h"

#include <algorithm>
#include <limits>

namespace {

// Squared distance between the centre of a rectangle and the nearest point of another.
int64_t Distance(const ScreenRect& from, const ScreenRect& to)
{
    const int64_t centreX = from.x + from.width / 2;
    const int64_t centreY = from.y + from.height / 2;
    // The horizontal gap, 0 when the centre lies within the rectangle's columns. Right() is just
    // outside, hence the 1: for a screen from 0 to 1920, a centre at 2000 is 2000 - 1919 = 81
    // away.
    const int64_t dx = std::max<int64_t>({to.x - centreX, 0, centreX - (to.Right() - 1)});
    const int64_t dy = std::max<int64_t>({to.y - centreY, 0, centreY - (to.Bottom() - 1)});
    return dx * dx + dy * dy;
}

int64_t SharedArea(const ScreenRect& a, const ScreenRect& b)
{
    const int64_t width = std::min(a.Right(), b.Right()) - std::max(a.x, b.x);
    const int64_t height = std::min(a.Bottom(), b.Bottom()) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0;
}

} // namespace

ScreenRect CentredOn(int32_t width, int32_t height, const ScreenRect& screen)
{
    return {screen.x + std::max(0, (screen.width - width) / 2), screen.y + std::max(0, (screen.height - height) / 2),
            width, height};
}

ScreenRect OntoScreens(const ScreenRect& window, const std::vector<ScreenRect>& screens)
{
    if (screens.empty() || window.IsEmpty())
        return window;
    const ScreenRect* target = nullptr;
    int64_t most = 0;
    for (const ScreenRect& screen : screens) {
        const int64_t area = SharedArea(screen, window);
        // A screen that shares no area does not beat the starting 0, so target stays null for the
        // search by distance below. On equal areas the earlier screen in the list wins.
        if (area > most) {
            most = area;
            target = &screen;
        }
    }
    if (!target) {
        int64_t best = std::numeric_limits<int64_t>::max();
        for (const ScreenRect& screen : screens) {
            const int64_t distance = Distance(window, screen);
            if (distance < best) {
                best = distance;
                target = &screen;
            }
        }
    }
    // The size is cut before the position is clamped: otherwise the upper bound, Right() - width,
    // could fall below target->x, which std::clamp does not allow.
    const int32_t width = std::min(window.width, target->width);
    const int32_t height = std::min(window.height, target->height);
    return {std::clamp(window.x, target->x, target->Right() - width),
            std::clamp(window.y, target->y, target->Bottom() - height), width, height};
}

ScreenRect ClientOf(const ScreenRect& frame, const FrameMargins& margins)
{
    return {frame.x + margins.left, frame.y + margins.top, frame.width - margins.left - margins.right,
            frame.height - margins.top - margins.bottom};
}

ScreenRect FrameOf(const ScreenRect& client, const FrameMargins& margins)
{
    return {client.x - margins.left, client.y - margins.top, client.width + margins.left + margins.right,
            client.height + margins.top + margins.bottom};
}

ScreenRect OpeningFrame(const SavedPlacement& saved, const std::vector<ScreenRect>& screens,
                        const ScreenRect& mainScreen, int32_t firstWidth, int32_t firstHeight,
                        const FrameMargins& frame)
{
    const int32_t frameWidth = frame.left + frame.right;
    const int32_t frameHeight = frame.top + frame.bottom;
    if (saved.right == 0) {
        int32_t width = firstWidth, height = firstHeight;
        if (!mainScreen.IsEmpty()) {
            // The screen must hold the frame too: 850 wanted with 16 of frame on a screen 800 wide
            // leaves a client area of 784.
            width = std::min(width, mainScreen.width - frameWidth);
            height = std::min(height, mainScreen.height - frameHeight);
        }
        const ScreenRect centred = CentredOn(width, height, mainScreen);
        return {centred.x, centred.y, width + frameWidth, height + frameHeight};
    }
    // A negative edge is raised to 0; the saved size is kept unless the screen is smaller.
    const ScreenRect kept{std::max(saved.left, 0), std::max(saved.top, 0), saved.right - saved.left + frameWidth,
                          saved.bottom - saved.top + frameHeight};
    return OntoScreens(kept, screens);
}

SavedPlacement PlacementOf(const ScreenRect& frame, const ScreenRect& client, bool maximized)
{
    SavedPlacement placement;
    placement.left = frame.x;
    placement.top = frame.y;
    placement.right = frame.x + client.width;
    placement.bottom = frame.y + client.height;
    placement.maximized = maximized;
    placement.frame = {client.x - frame.x, client.y - frame.y, frame.Right() - client.Right(),
                       frame.Bottom() - client.Bottom()};
    placement.frameKnown = true;
    return placement;
}
