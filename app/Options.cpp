#include "app/Options.h"

#include <QDir>
#include <QSettings>
#include <QWidget>

#include <algorithm>

COptions* COptions::current = nullptr;

namespace {

const char* const kDefaultAdsHost = "ads.quillmark.example";
const char* const kDefaultHomePage = "http://www.quillmark.example/";
const int kFirstWidth = 850;
const int kFirstHeight = 650;

QSettings Store()
{
    return QSettings(QStringLiteral("Quillmark"), QStringLiteral("paginor"));
}

int32_t ReadInt(const QSettings& store, const char* name, int32_t fallback)
{
    bool valid = false;
    const int32_t value = store.value(QLatin1String(name)).toInt(&valid);
    return valid ? value : fallback;
}

} // namespace

void COptions::Load()
{
    const QSettings store = Store();
    OutputPath = store.value(QStringLiteral("OutputPath"), QDir::homePath()).toString();
    PageWidth = ReadInt(store, "PageWidth", 210);
    PageHeight = ReadInt(store, "PageHeight", 297);
    AdsHost = store.value(QStringLiteral("AdsHost"), QLatin1String(kDefaultAdsHost)).toString();
    HomePage = store.value(QStringLiteral("HomePage"), QLatin1String(kDefaultHomePage)).toString();
}

void COptions::Save() const
{
    QSettings store = Store();
    store.setValue(QStringLiteral("OutputPath"), OutputPath);
    store.setValue(QStringLiteral("PageWidth"), PageWidth);
    store.setValue(QStringLiteral("PageHeight"), PageHeight);
    store.setValue(QStringLiteral("AdsHost"), AdsHost);
    store.setValue(QStringLiteral("HomePage"), HomePage);
}

// Left and Top are the frame's position (what move() takes), Right and
// Bottom add the window's size, so a placement comes back exactly.
void COptions::RestorePlacement(QWidget& window)
{
    const QSettings store = Store();
    const int32_t left = ReadInt(store, "Left", 0);
    const int32_t top = ReadInt(store, "Top", 0);
    const int32_t right = ReadInt(store, "Right", 0);
    const int32_t bottom = ReadInt(store, "Bottom", 0);
    // A negative edge is raised to 0; the saved size is kept.
    window.move(std::max(left, 0), std::max(top, 0));
    if (right != 0)
        window.resize(right - left, bottom - top);
    else
        window.resize(kFirstWidth, kFirstHeight);
    if (ReadInt(store, "Maximized", 0) != 0)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void COptions::SavePlacement(const QWidget& window)
{
    QSettings store = Store();
    const bool maximized = window.isMaximized();
    store.setValue(QStringLiteral("Maximized"), maximized ? 1 : 0);
    if (maximized)
        return;
    const QPoint position = window.pos();
    store.setValue(QStringLiteral("Left"), position.x());
    store.setValue(QStringLiteral("Top"), position.y());
    store.setValue(QStringLiteral("Bottom"), position.y() + window.height());
    store.setValue(QStringLiteral("Right"), position.x() + window.width());
}
