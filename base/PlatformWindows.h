#pragma once
// The Windows side's own helpers, shared by its platform files: UTF-8 to
// UTF-16 and back, long paths, and Windows errors as errno values.

#include <string>

#include <windows.h>

std::wstring WideText(const std::string& utf8);
std::string Utf8Text(const std::wstring& wide);
// The UTF-16 name the wide calls take: backslashes, and the "\\?\" form
// for a long absolute path, so that names of any length work.
std::wstring WidePath(const std::string& utf8);
// The errno value closest to a Windows error (a locked file is EACCES).
int ErrnoOf(DWORD error);
