#include "SystemFonts.h"

// The Windows build carries MuPDF's own fonts for every script.
void CloseSystemFonts() {}

std::optional<SystemFontFile> FindSystemFont(int, int, bool)
{
    return std::nullopt;
}

std::optional<SystemFontFile> FindSystemFontWith(int, FontStyle)
{
    return std::nullopt;
}

std::optional<SystemFontFile> FindStyledSystemFont(int, int, int, bool, bool, bool)
{
    return std::nullopt;
}
