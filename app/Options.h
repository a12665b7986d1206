#pragma once
// The settings kept between runs in QSettings("Quillmark", "paginor"):
// the output folder and whether EPUBs go beside their books instead, the
// folder books were last added from, a page size, the window placement,
// the two web addresses of the advertisement panel and the "Help" button,
// how many books convert at once, how long and how much memory each tool
// may take, and which EPUB version the books become.

#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>

class QWidget;

// A window of this size in the middle of the screen, never above or left of it.
QRect CentredOn(const QSize& size, const QRect& screen);
// A window's frame wholly on one screen's available area: the screen that
// holds most of it (or, when none holds any, the nearest). It is moved no
// further than it must, and shrunk to that area when it is larger.
QRect OntoScreens(const QRect& frame, const QList<QRect>& screens);

class COptions {
public:
    virtual ~COptions() = default;

    void Load();
    void Save() const;
    // The placement values live in the store only, never in the record.
    // Before the window shows, its frame is reckoned from a usual title bar
    // and border; once it shows, KeepOnScreen fits it by its real frame.
    static void RestorePlacement(QWidget& window);
    static void SavePlacement(const QWidget& window);
    static void KeepOnScreen(QWidget& window);

    static COptions* current;     // the one record while the main window lives

    QString OutputPath;
    bool SaveBesideSource = false;     // EPUBs beside their books, not in OutputPath
    QString BooksFolder;               // where books were last added from; home at first
    int32_t PageWidth = 210;      // millimetres; kept, not used by the conversion
    int32_t PageHeight = 297;
    QString AdsHost;              // "host" or "host:port"; empty turns the panel's checks off
    QString HomePage;             // opened by "Help" and the link
    int32_t BooksAtOnce = 1;      // side by side; Load sets the number of cores when none is kept
    int32_t TimeLimit = 10;       // minutes a tool may run for a book up to 32 MB; 0: none
    int32_t MemoryLimit = 2048;   // megabytes a tool may use, the same way; 0: none
    int32_t EpubVersion = 3;      // 3, or 2 for older readers; any other kept value counts as 3
};
