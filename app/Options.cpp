/*
 * Reads and writes the program's settings, and puts its window back where it was without letting
 * it end up off the screens. Load and Save use the same keys in one store, and Load replaces
 * unreadable numbers and limits several others to their ranges. The placement has separate methods
 * that work directly between the store and a window. Both RestorePlacement and KeepOnScreen leave
 * the geometry to OntoScreens, which deals in whole frames, so they convert between frame size and
 * window size around it.
 */
#include "app/Options.h"

#include "engine/PaginorEng.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>
#include <limits>

COptions* COptions::current = nullptr;

namespace {

const char* const kDefaultAdsHost = "ads.quillmark.example";
const char* const kDefaultHomePage = "http://www.quillmark.example/";
const int kFirstWidth = 850;
const int kFirstHeight = 650;
const QSize kFrameAllowance(16, 40);
// A usual title bar and border, until the window shows its own.
const QMargins kUsualFrame(8, 32, 8, 8);

// Load, Save and the placement methods all open the store through here, so they see the same
// entries. QSettings cannot be copied; the object is built directly in the caller's variable.
QSettings Store()
{
    return QSettings(QStringLiteral("Quillmark"), QStringLiteral("paginor"));
}

// An entry that is missing or is not a number gives the fallback.
int32_t ReadInt(const QSettings& store, const char* name, int32_t fallback)
{
    bool valid = false;
    const int32_t value = store.value(QLatin1String(name)).toInt(&valid);
    return valid ? value : fallback;
}

QList<QRect> AvailableScreens()
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    return screens;
}

// Squared distance between the centre of a rectangle and the nearest point of another.
qint64 Distance(const QRect& from, const QRect& to)
{
    const QPoint centre = from.center();
    // Zero when the centre lies within the other rectangle's span. For a centre at x = 2100 and a
    // screen from 0 to 1919 it is 181. The squares are summed in 64 bits so that far positions do
    // not overflow.
    const qint64 dx = std::max({to.left() - centre.x(), 0, centre.x() - to.right()});
    const qint64 dy = std::max({to.top() - centre.y(), 0, centre.y() - to.bottom()});
    return dx * dx + dy * dy;
}

} // namespace

// A size larger than the screen starts at the screen's top left corner, so the title bar stays
// reachable. An empty screen rectangle gives the position (0, 0).
QRect CentredOn(const QSize& size, const QRect& screen)
{
    const int left = screen.left() + std::max(0, (screen.width() - size.width()) / 2);
    const int top = screen.top() + std::max(0, (screen.height() - size.height()) / 2);
    return QRect(QPoint(left, top), size);
}

// Picks the screen that shows most of the window, or the nearest one when none shows any of it,
// then shrinks and shifts the window to fit inside. Without screens, or with an empty window, the
// rectangle comes back unchanged.
QRect OntoScreens(const QRect& window, const QList<QRect>& screens)
{
    if (screens.isEmpty() || window.isEmpty())
        return window;
    const QRect* target = nullptr;
    qint64 most = 0;
    for (const QRect& screen : screens) {
        const QRect part = screen.intersected(window);
        const qint64 area = part.isEmpty() ? 0 : qint64(part.width()) * part.height();
        // On equal areas the earlier screen in the list wins.
        if (area > most) {
            most = area;
            target = &screen;
        }
    }
    if (!target) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (const QRect& screen : screens) {
            const qint64 distance = Distance(window, screen);
            if (distance < best) {
                best = distance;
                target = &screen;
            }
        }
    }
    // The size is cut first, so that the ranges given to std::clamp below are never reversed.
    const QSize size = window.size().boundedTo(target->size());
    // QRect::right() is the last pixel inside, hence the + 1. A window 850 wide at 1500 on a
    // screen from 0 to 1919 moves to 1920 - 850 = 1070.
    const int left = std::clamp(window.left(), target->left(), target->right() + 1 - size.width());
    const int top = std::clamp(window.top(), target->top(), target->bottom() + 1 - size.height());
    return QRect(QPoint(left, top), size);
}

void COptions::Load()
{
    const QSettings store = Store();
    OutputPath = store.value(QStringLiteral("OutputPath"), QDir::homePath()).toString();
    SaveBesideSource = ReadInt(store, "SaveBesideSource", 0) != 0;
    BooksFolder = store.value(QStringLiteral("BooksFolder"), QDir::homePath()).toString();
    PageWidth = ReadInt(store, "PageWidth", 210);
    PageHeight = ReadInt(store, "PageHeight", 297);
    AdsHost = store.value(QStringLiteral("AdsHost"), QLatin1String(kDefaultAdsHost)).toString();
    HomePage = store.value(QStringLiteral("HomePage"), QLatin1String(kDefaultHomePage)).toString();
    // A stored number outside the range is pulled to its nearer end, so 0 becomes 1.
    BooksAtOnce = std::clamp(ReadInt(store, "BooksAtOnce", DefaultWorkerCount()), 1, PaginorEng::kMaxWorkers);
    TimeLimit = std::max(0, ReadInt(store, "TimeLimit", static_cast<int32_t>(LimitSettings::kDefaultTime.count() / 60)));
    MemoryLimit = std::max(0, ReadInt(store, "MemoryLimit", static_cast<int32_t>(LimitSettings::kDefaultMemory / kMegabyte)));
    // Anything but 2 is taken as 3, so a stored 4 gives 3.
    EpubVersion = ReadInt(store, "EpubVersion", static_cast<int32_t>(kDefaultEpubVersion)) == 2 ? 2 : 3;
}

void COptions::Save() const
{
    QSettings store = Store();
    store.setValue(QStringLiteral("OutputPath"), OutputPath);
    // Stored as 1 or 0 because Load reads it as a number; the word "true" would not parse and
    // would give the fallback.
    store.setValue(QStringLiteral("SaveBesideSource"), SaveBesideSource ? 1 : 0);
    store.setValue(QStringLiteral("BooksFolder"), BooksFolder);
    store.setValue(QStringLiteral("PageWidth"), PageWidth);
    store.setValue(QStringLiteral("PageHeight"), PageHeight);
    store.setValue(QStringLiteral("AdsHost"), AdsHost);
    store.setValue(QStringLiteral("HomePage"), HomePage);
    store.setValue(QStringLiteral("BooksAtOnce"), BooksAtOnce);
    store.setValue(QStringLiteral("TimeLimit"), TimeLimit);
    store.setValue(QStringLiteral("MemoryLimit"), MemoryLimit);
    store.setValue(QStringLiteral("EpubVersion"), EpubVersion);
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
    const QList<QRect> screens = AvailableScreens();
    // A right edge of 0 stands for "no placement saved", which is also what ReadInt gives for a
    // missing entry.
    if (right == 0) {
        // Nothing saved yet: the middle of the main screen.
        const QRect screen = screens.isEmpty() ? QRect() : QGuiApplication::primaryScreen()->availableGeometry();
        // On a small screen smaller, leaving room for the title bar and frame.
        const QSize room = screen.isEmpty() ? QSize(kFirstWidth, kFirstHeight) : screen.size() - kFrameAllowance;
        // On a screen of 800 x 600 the room is 784 x 560, so the window takes that size and is
        // placed at (8, 20).
        const QRect first = CentredOn(QSize(kFirstWidth, kFirstHeight).boundedTo(room), screen);
        window.resize(first.size());
        window.move(first.topLeft());
    } else {
        // A negative edge is raised to 0; the saved size is kept unless the screen is smaller.
        const QRect saved(std::max(left, 0), std::max(top, 0), right - left, bottom - top);
        // The saved size is that of the window without its frame. The usual frame is added for the
        // fitting and taken off again below: 850 x 650 is tested as 866 x 690, and if it fits, the
        // same 850 x 650 comes back.
        const QRect frame = OntoScreens(saved.adjusted(0, 0, kUsualFrame.left() + kUsualFrame.right(),
                                                       kUsualFrame.top() + kUsualFrame.bottom()),
                                        screens);
        window.resize(frame.size() - QSize(kUsualFrame.left() + kUsualFrame.right(),
                                           kUsualFrame.top() + kUsualFrame.bottom()));
        window.move(frame.topLeft());
    }
    // Comes last, so that the window already has its normal place and size to return to when it is
    // no longer maximized.
    if (ReadInt(store, "Maximized", 0) != 0)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void COptions::SavePlacement(const QWidget& window)
{
    QSettings store = Store();
    const bool maximized = window.isMaximized();
    store.setValue(QStringLiteral("Maximized"), maximized ? 1 : 0);
    // The edges of a maximized window are not stored; those saved earlier stay as its normal
    // placement.
    if (maximized)
        return;
    const QPoint position = window.pos();
    store.setValue(QStringLiteral("Left"), position.x());
    store.setValue(QStringLiteral("Top"), position.y());
    store.setValue(QStringLiteral("Bottom"), position.y() + window.height());
    store.setValue(QStringLiteral("Right"), position.x() + window.width());
}

// Unlike RestorePlacement this measures the real frame, so the window must already have one for it
// to count. Maximized and full-screen windows are left to the window system.
void COptions::KeepOnScreen(QWidget& window)
{
    if (window.isMaximized() || window.isFullScreen())
        return;
    const QRect frame = window.frameGeometry();
    const QRect fitted = OntoScreens(frame, AvailableScreens());
    if (fitted == frame)
        return;
    // The window loses what its frame lost. A frame of 866 x 690 cut to 800 x 600 takes 66 x 90
    // off, so a window of 850 x 650 becomes 784 x 560.
    window.resize(window.size() - (frame.size() - fitted.size()));
    window.move(fitted.topLeft());
}
