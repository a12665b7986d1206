// core/7z: "7z a -tzip <archive> <item>..." writes a ZIP of the items.
// Entry names are relative to each item's parent folder, with "/";
// "mimetype" comes first and stored, everything else is deflated.

#include "base/Platform.h"
#include "base/PathUtils.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string mimetypeName = "mimetype";
// zlib's own default: libzip's (the best compression) took half again as long
// on a book's fonts for a hundredth of their size.
constexpr int kDeflateLevel = 6;

struct Entry {
    std::string name;       // inside the archive; a folder ends with "/"
    fs::path file;          // empty for a folder
};

int Fail(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "7z: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

std::string EntryName(const fs::path& relative)
{
    return relative.generic_string();
}

// The entries of one item, or a reason why it cannot be packed.
bool CollectItem(const std::string& item, std::vector<Entry>& entries, std::string& reason)
{
    std::error_code error;
    fs::path path = fs::absolute(PathOf(item), error);
    while (path.has_relative_path() && !path.has_filename())
        path = path.parent_path();     // "OEBPS/" names the folder OEBPS
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        reason = "no such file or folder";
        return false;
    }
    const fs::path parent = path.parent_path();
    if (fs::is_regular_file(status)) {
        entries.push_back({EntryName(path.filename()), path});
        return true;
    }
    if (!fs::is_directory(status)) {
        reason = "not a file or folder";
        return false;
    }
    std::vector<Entry> found{{EntryName(path.filename()) + "/", {}}};
    fs::recursive_directory_iterator walk(path, error), end;
    for (; !error && walk != end; walk.increment(error)) {
        const fs::path relative = walk->path().lexically_relative(parent);
        if (walk->is_directory(error))
            found.push_back({EntryName(relative) + "/", {}});
        else if (walk->is_regular_file(error))
            found.push_back({EntryName(relative), walk->path()});
    }
    if (error) {
        reason = error.message();
        return false;
    }
    // Folder listings come in no fixed order; the archive does.
    std::sort(found.begin() + 1, found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    entries.insert(entries.end(), found.begin(), found.end());
    return true;
}

std::string ArchiveError(zip_t* archive)
{
    return zip_strerror(archive);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || std::string(argv[1]) != "a" || std::string(argv[2]) != "-tzip") {
        std::fprintf(stderr, "usage: 7z a -tzip <archive> <item>...\n");
        return 2;
    }
    const std::string archivePath = argv[3];

    std::vector<Entry> entries;
    for (int index = 4; index < argc; ++index) {
        std::string reason;
        if (!CollectItem(argv[index], entries, reason))
            return Fail(argv[index], reason);
    }
    for (const auto& entry : entries)
        if (!entry.file.empty() && !std::ifstream(entry.file, std::ios::binary))
            return Fail(PathText(entry.file), "cannot be read");
    // EPUB readers look for the stored "mimetype" at the very start.
    std::stable_partition(entries.begin(), entries.end(), [](const Entry& e) { return e.name == mimetypeName; });

    int openError = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        return Fail(archivePath, reason);
    }
    for (const auto& entry : entries) {
        zip_int64_t index;
        if (entry.file.empty()) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
        } else {
            zip_source_t* source = zip_source_file(archive, PathText(entry.file).c_str(), 0, -1);
            index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS) : -1;
            if (index < 0 && source)
                zip_source_free(source);
        }
        const bool stored = entry.file.empty() || entry.name == mimetypeName;
        if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                                  stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, kDeflateLevel) != 0) {
            const std::string reason = ArchiveError(archive);
            zip_discard(archive);
            return Fail(entry.file.empty() ? entry.name : PathText(entry.file), reason);
        }
    }
    // zip_close writes a temporary file beside the archive and renames it,
    // so a failure leaves no half-written archive.
    if (zip_close(archive) != 0) {
        const std::string reason = ArchiveError(archive);
        zip_discard(archive);
        return Fail(archivePath, reason);
    }
    return 0;
}
