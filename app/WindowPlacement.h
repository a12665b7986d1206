#pragma once
// The Qt window's placement: restored from the settings before it shows,
// fitted onto the screens by its real frame when it shows, and what the
// settings keep of it when it goes. Left and Top are the frame's position,
// Right and Bottom add the window's size; with the frame's margins kept
// beside them the window comes back exactly where it was.

#include "app/logic/Placement.h"

#include <QList>
#include <QRect>

class QWidget;

QRect ToQRect(const ScreenRect& rect);
ScreenRect ToScreenRect(const QRect& rect);
std::vector<ScreenRect> AvailableScreens();

void RestorePlacement(QWidget& window, const SavedPlacement& saved);
SavedPlacement CurrentPlacement(const QWidget& window);
void KeepOnScreen(QWidget& window);
