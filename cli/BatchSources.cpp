/*
 * Turns user input into the ordered list of books for a batch. CollectSources makes each input
 * absolute, expands a folder one level deep and sends every candidate through AddFile, which drops
 * repeats; problems become messages and the remaining inputs still go on. ReadSourceList gathers a
 * whole list before splitting it into names of the form CollectSources takes.
 */
#include "cli/BatchSources.h"

#include "base/Platform.h"
#include "pipeline/BookFiles.h"
#include "base/PathUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Compares name and folder as text with every path so far; the first one keeps its place and a
// repeat only leaves a message.
void AddFile(BatchSources& sources, const std::string& path)
{
    const std::string name = FileNamePart(path);
    const std::string folder = FolderPart(path);
    for (const auto& added : sources.paths) {
        if (FileNamePart(added) == name && FolderPart(added) == folder) {
            sources.messages.push_back("'" + name + "' is already added.");
            return;
        }
    }
    sources.paths.push_back(path);
}

std::string Absolute(const std::string& input)
{
    std::error_code error;
    // A name the platform already made whole stays as it is.
    const fs::path named = PathOf(input);
    const fs::path absolute = IsAbsolutePath(PathText(named)) ? named : fs::absolute(named, error);
    // Normalizing makes spellings comparable: "/a/./b/../c.mobi" becomes "/a/c.mobi". It works on
    // the text alone, so symbolic links are not resolved.
    return error ? input : PathText(absolute.lexically_normal());
}

} // namespace

BatchSources CollectSources(const std::vector<std::string>& inputs)
{
    BatchSources sources;
    for (const auto& input : inputs) {
        const std::string path = Absolute(input);
        std::error_code error;
        if (fs::is_directory(PathOf(path), error)) {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(PathOf(path), error)) {
                // Kept apart from the folder's error, so an entry whose type cannot be read is
                // merely skipped.
                std::error_code typeError;
                const std::string name = PathText(entry.path().filename());
                if (entry.is_regular_file(typeError) && HasBookExtension(name))
                    names.push_back(name);
            }
            // A folder that fails to open gives an end iterator: the loop does not run and the
            // error is left for this check.
            if (error)
                sources.messages.push_back("'" + input + "' cannot be read.");
            // Directory order is unspecified; sorting makes the batch order repeatable.
            std::sort(names.begin(), names.end());
            // Normalizing keeps a trailing slash, so "/books/" is cut to "/books" before the join.
            const std::string folder = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
            for (const auto& name : names)
                AddFile(sources, folder + "/" + name);
        } else {
            // A file, or one that cannot be read (missing, a FIFO, a device): the
            // batch converts it or fails it with the reason, like any book.
            AddFile(sources, path);
        }
    }
    return sources;
}

// Names are appended, and only after the whole input was read, so a failure leaves the caller's
// vector as it was.
bool ReadSourceList(const std::string& listFile, bool nulSeparated, std::vector<std::string>& names,
                    std::string& reason, int stopDescriptor)
{
    const bool standardInput = listFile == "-";
    const int descriptor = standardInput ? 0 : OpenToRead(listFile, true);
    if (descriptor < 0) {
        reason = "'" + listFile + "' cannot be read: " + std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[65536];
    std::int64_t got = 0;
    for (;;) {
        // A stop ends the wait for a slow writer (a pipe, a terminal) at once.
        if (!WaitForInput(descriptor, stopDescriptor)) {
            reason.clear();
            if (!standardInput)
                CloseFile(descriptor);
            return false;
        }
        got = ReadSome(descriptor, chunk, sizeof chunk);
        if (got == 0)
            break;
        // Nothing was read, but nothing failed either: go back to waiting.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0) {
            // The reason is built before closing, which may change errno.
            reason = "'" + listFile + "' cannot be read: " + std::strerror(errno);
            if (!standardInput)
                CloseFile(descriptor);
            return false;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    if (!standardInput)
        CloseFile(descriptor);
    const char separator = nulSeparated ? '\0' : '\n';
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        // The last name needs no separator: "a\nb" gives both names.
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        // A list written on another system may end its lines with CR LF.
        if (!nulSeparated && !name.empty() && name.back() == '\r')
            name.pop_back();
        // Tested after the CR is gone, so a blank CR LF line is dropped too.
        if (!name.empty())
            names.push_back(std::move(name));
        start = end + 1;
    }
    return true;
}
