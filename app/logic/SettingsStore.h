#pragma once
// Where the window's settings are kept between runs, value by value:
// QSettings("Quillmark", "paginor") on Linux, the registry key
// HKEY_CURRENT_USER\Software\Quillmark\Paginor on Windows. A value that is
// missing, or of another kind, reads as empty.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<std::string> ReadText(const std::string& name) const = 0;
    virtual std::optional<int32_t> ReadNumber(const std::string& name) const = 0;
    // False when the value could not be written.
    virtual bool WriteText(const std::string& name, const std::string& value) = 0;
    virtual bool WriteNumber(const std::string& name, int32_t value) = 0;
};

// The current user's store of this platform (SettingsStorePosix.cpp, SettingsStoreWindows.cpp).
std::unique_ptr<SettingsStore> UserSettingsStore();
