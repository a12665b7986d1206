// The window's settings in the registry: values of the key
// HKEY_CURRENT_USER\Software\Quillmark\Paginor, texts as REG_SZ and numbers
// as REG_DWORD (a negative number as its 32 bits).
#include "app/logic/SettingsStore.h"

#include "base/PlatformWindows.h"

#include <vector>

namespace {

const wchar_t* const kKey = L"Software\\Quillmark\\Paginor";

class RegistryStore : public SettingsStore {
public:
    std::optional<std::string> ReadText(const std::string& name) const override
    {
        const std::wstring value = WideText(name);
        DWORD bytes = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, kKey, value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS)
            return std::nullopt;
        std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
        if (RegGetValueW(HKEY_CURRENT_USER, kKey, value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return Utf8Text(text.data());
    }

    std::optional<int32_t> ReadNumber(const std::string& name) const override
    {
        DWORD number = 0, bytes = sizeof number;
        if (RegGetValueW(HKEY_CURRENT_USER, kKey, WideText(name).c_str(), RRF_RT_REG_DWORD, nullptr, &number,
                         &bytes) != ERROR_SUCCESS)
            return std::nullopt;
        return static_cast<int32_t>(number);
    }

    bool WriteText(const std::string& name, const std::string& value) override
    {
        const std::wstring text = WideText(value);
        return RegSetKeyValueW(HKEY_CURRENT_USER, kKey, WideText(name).c_str(), REG_SZ, text.c_str(),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    bool WriteNumber(const std::string& name, int32_t value) override
    {
        const DWORD number = static_cast<DWORD>(value);
        return RegSetKeyValueW(HKEY_CURRENT_USER, kKey, WideText(name).c_str(), REG_DWORD, &number, sizeof number) ==
               ERROR_SUCCESS;
    }
};

} // namespace

std::unique_ptr<SettingsStore> UserSettingsStore()
{
    return std::make_unique<RegistryStore>();
}
