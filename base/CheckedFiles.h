#pragma once
// Whole-file writes and copies that check every call and say why one
// failed in the system's words ("No space left on device").

#include <cstddef>
#include <string>
#include <string_view>

// The system's text for an error number.
std::string SystemReason(int error);

// Writes every byte to the descriptor, going on after short writes; false
// with errno set when a write fails (EIO for a write of nothing).
bool WriteAll(int descriptor, const char* data, std::size_t size);
// Writes bytes as the whole file (created or truncated); false and a reason
// naming the file when any write or the close fails.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& reason);
// Copies a file, replacing the target; false and a reason on any failure.
bool CopyWholeFile(const std::string& from, const std::string& to, std::string& reason);
// Copies the file's bytes into an open descriptor; false and a reason.
// When a write failed, its error number goes to writeError (if given).
bool CopyIntoDescriptor(const std::string& from, int target, const std::string& targetName, std::string& reason,
                        int* writeError = nullptr);
