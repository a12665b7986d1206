#pragma once
// Puts a finished EPUB at its destination: copied beside it under a short
// private name, synced, then renamed into place, so the book's name only
// ever holds a whole EPUB. A file is replaced only when the user agreed to
// replace it; one that appears meanwhile is asked about again, and once a
// stop is asked for nothing is delivered. No reason names the private file.

#include <functional>
#include <string>

// FolderRefused: the destination's folder takes no file (a full, read-only
// or lost disk, no permission); the book may be tried again there.
enum class DeliveryResult { Delivered, Kept, Stopped, Failed, FolderRefused };

struct DeliveryChoice {
    // The destination was there when the user agreed to replace it.
    bool replaceExisting = false;
    // A file appeared at the destination meanwhile: may it be replaced?
    std::function<bool()> askReplace;
    // Runs the final rename unless a stop has been asked for, so that no
    // stop can come between the look and the rename; false when stopped.
    std::function<bool(const std::function<void()>&)> unlessStopped;
};

// A new EPUB's mode follows the umask; a replaced one keeps the mode and,
// where the system allows, the group of the file it replaces. Failed gives
// the reason, naming the destination or its folder; FolderRefused gives the
// system's reason alone ("No space left on device"); Kept means the file
// that appeared stays.
DeliveryResult DeliverEpub(const std::string& archive, const std::string& destination, const std::string& runFolder,
                           const DeliveryChoice& choice, std::string& reason);
