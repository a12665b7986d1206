/*
 * Moves the settings record and the window's placement between memory and a SettingsStore. Load
 * fills every field, with a default where the store has nothing, and Save writes the fields back
 * under the same names. Folders go through PathOf and PathText when read and through ShownPath
 * when written. The placement has two static methods of its own, which touch no field of the
 * record.
 */
#include "app/logic/Options.h"

#include "app/logic/SettingsStore.h"
#include "engine/PaginorEng.h"
#include "app/logic/BookList.h"
#include "base/Platform.h"
#include "base/PathUtils.h"

#include <algorithm>

namespace {

const char* const kDefaultAdsHost = "ads.quillmark.example";
const char* const kDefaultHomePage = "http://www.quillmark.example/";

std::string ReadText(const SettingsStore& store, const char* name, const std::string& fallback)
{
    // Only an absent value takes the fallback. A kept empty text is a value and stays empty, which
    // lets AdsHost turn the panel's checks off for good.
    return store.ReadText(name).value_or(fallback);
}

int32_t ReadNumber(const SettingsStore& store, const char* name, int32_t fallback)
{
    return store.ReadNumber(name).value_or(fallback);
}

} // namespace

void COptions::Load(const SettingsStore& store)
{
    // Folders are kept as the system writes them ("C:\Books" on Windows).
    const auto readFolder = [&](const char* name, const std::string& fallback) {
        const std::string folder = ReadText(store, name, fallback);
        // An empty folder stays empty and does not pass through the path conversion.
        return folder.empty() ? folder : PathText(PathOf(folder));
    };
    const std::string home = HomeFolder();
    OutputPath = readFolder("OutputPath", home);
    PageWidth = ReadNumber(store, "PageWidth", 210);
    PageHeight = ReadNumber(store, "PageHeight", 297);
    SaveBesideSource = ReadNumber(store, "SaveBesideSource", 0) != 0;
    BooksFolder = readFolder("BooksFolder", home);
    AdsHost = ReadText(store, "AdsHost", kDefaultAdsHost);
    HomePage = ReadText(store, "HomePage", kDefaultHomePage);
    // A kept 0 or negative number becomes 1, and one above kMaxWorkers becomes kMaxWorkers.
    BooksAtOnce = std::clamp(ReadNumber(store, "BooksAtOnce", DefaultWorkerCount()), 1, PaginorEng::kMaxWorkers);
    // The default is counted in seconds and kept in minutes, hence the 60. A negative kept value
    // becomes 0, which means no limit.
    TimeLimit = std::max(0, ReadNumber(store, "TimeLimit", static_cast<int32_t>(LimitSettings::kDefaultTime.count() / 60)));
    MemoryLimit = std::max(0, ReadNumber(store, "MemoryLimit", static_cast<int32_t>(LimitSettings::kDefaultMemory / kMegabyte)));
    EpubVersion = ReadNumber(store, "EpubVersion", static_cast<int32_t>(kDefaultEpubVersion)) == 2 ? 2 : 3;
}

bool COptions::Save(SettingsStore& store) const
{
    bool saved = store.WriteText("OutputPath", ShownPath(OutputPath));
    // The write stands left of && so that it is made even after an earlier one failed; the other
    // way round, one failure would skip all the values after it.
    saved = store.WriteNumber("PageWidth", PageWidth) && saved;
    saved = store.WriteNumber("PageHeight", PageHeight) && saved;
    saved = store.WriteNumber("SaveBesideSource", SaveBesideSource ? 1 : 0) && saved;
    saved = store.WriteText("BooksFolder", ShownPath(BooksFolder)) && saved;
    saved = store.WriteText("AdsHost", AdsHost) && saved;
    saved = store.WriteText("HomePage", HomePage) && saved;
    saved = store.WriteNumber("BooksAtOnce", BooksAtOnce) && saved;
    saved = store.WriteNumber("TimeLimit", TimeLimit) && saved;
    saved = store.WriteNumber("MemoryLimit", MemoryLimit) && saved;
    saved = store.WriteNumber("EpubVersion", EpubVersion) && saved;
    return saved;
}

SavedPlacement COptions::LoadPlacement(const SettingsStore& store)
{
    SavedPlacement placement;
    placement.left = ReadNumber(store, "Left", 0);
    placement.top = ReadNumber(store, "Top", 0);
    placement.right = ReadNumber(store, "Right", 0);
    placement.bottom = ReadNumber(store, "Bottom", 0);
    placement.maximized = ReadNumber(store, "Maximized", 0) != 0;
    // These are read without a fallback, because a margin of 0 must be told apart from one that
    // was never kept.
    const auto left = store.ReadNumber("FrameLeft"), top = store.ReadNumber("FrameTop");
    const auto right = store.ReadNumber("FrameRight"), bottom = store.ReadNumber("FrameBottom");
    // Three margins out of four count as none, and frame then keeps its initial value.
    placement.frameKnown = left && top && right && bottom;
    if (placement.frameKnown)
        placement.frame = {*left, *top, *right, *bottom};
    return placement;
}

bool COptions::SavePlacement(SettingsStore& store, const SavedPlacement& placement)
{
    // A maximised window keeps the last normal placement in the store.
    bool saved = store.WriteNumber("Maximized", placement.maximized ? 1 : 0);
    if (placement.maximized)
        return saved;
    saved = store.WriteNumber("Left", placement.left) && saved;
    saved = store.WriteNumber("Top", placement.top) && saved;
    saved = store.WriteNumber("Bottom", placement.bottom) && saved;
    saved = store.WriteNumber("Right", placement.right) && saved;
    // With unknown margins, those already in the store are left as they are.
    if (placement.frameKnown) {
        saved = store.WriteNumber("FrameLeft", placement.frame.left) && saved;
        saved = store.WriteNumber("FrameTop", placement.frame.top) && saved;
        saved = store.WriteNumber("FrameRight", placement.frame.right) && saved;
        saved = store.WriteNumber("FrameBottom", placement.frame.bottom) && saved;
    }
    return saved;
}
