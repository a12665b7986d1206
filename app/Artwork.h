#pragma once
// The window's pictures, drawn once at start-up at their fixed pixel sizes
// and numbered like the resources they stand for (191 the header band,
// 143 the hover look of " Add File(s)", 197 the advertisement picture...).

#include <QColor>
#include <QIcon>
#include <QPixmap>

// Behind the radio buttons, the link, the statics and the convert buttons.
inline const QColor kPanelColour(247, 251, 255);

QPixmap SkinPicture(int resourceId);    // a null picture for an unknown number
QIcon WindowIcon();                     // icon 271, at the usual sizes
