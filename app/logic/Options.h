#pragma once
// The settings record of the main window, kept between runs in a
// SettingsStore: the output folder and whether EPUBs go beside their books
// instead, the folder books were last added from, a page size, the two web
// addresses of the advertisement panel and the "Help" button, how many
// books convert at once, how long and how much memory each tool may take,
// and which EPUB version the books become. The window's placement is read and written on its own, directly
// between the store and the window.

#include "app/logic/Placement.h"

#include <cstdint>
#include <string>

class SettingsStore;

class COptions {
public:
    virtual ~COptions() = default;

    // Missing values take their defaults: the home folder for the two
    // folders, 210 x 297 mm, a book per core, 10 minutes and 2048 MB.
    void Load(const SettingsStore& store);
    // "OutputPath", "PageWidth", "PageHeight" in this order, then ours; false
    // when a value could not be written.
    bool Save(SettingsStore& store) const;

    // "Maximized", then, unless it is, "Left", "Top", "Bottom", "Right" and the frame's margins.
    static SavedPlacement LoadPlacement(const SettingsStore& store);
    static bool SavePlacement(SettingsStore& store, const SavedPlacement& placement);

    std::string OutputPath;
    bool SaveBesideSource = false;     // EPUBs beside their books, not in OutputPath
    std::string BooksFolder;           // where books were last added from
    int32_t PageWidth = 210;           // millimetres; kept, not used by the conversion
    int32_t PageHeight = 297;
    std::string AdsHost;               // "host" or "host:port"; empty turns the panel's checks off
    std::string HomePage;              // opened by "Help" and the link
    int32_t BooksAtOnce = 1;           // side by side; Load sets the number of cores when none is kept
    int32_t TimeLimit = 10;            // minutes a tool may run for a book up to 32 MB; 0: none
    int32_t MemoryLimit = 2048;        // megabytes a tool may use, the same way; 0: none
    int32_t EpubVersion = 3;           // 3, or 2 for older readers; any other kept value counts as 3
};
