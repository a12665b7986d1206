/*
 * Checks a packed EPUB against the folder it was made from, and stops at the first problem with a
 * reason. CheckArchive opens the archive, then passes each name to CheckEntry, which takes the
 * file's size on disk and has ReadEntry read the packed copy to its end and compare the lengths.
 * The mimetype, container and package document are kept in memory because their contents are
 * examined as well. The package document must be checked first, since its manifest supplies the
 * names for the final loop.
 */
#include "pipeline/ArchiveCheck.h"

#include "base/PathUtils.h"

#include <pugixml.hpp>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr zip_uint64_t kReadChunk = 1 << 16;
constexpr const char* kMimeType = "application/epub+zip";

using Archive = std::unique_ptr<zip_t, void (*)(zip_t*)>;

// Reads the entry to its end (libzip checks its CRC there); its bytes when
// wanted, and false with a reason when it is missing or broken.
bool ReadEntry(zip_t* archive, const std::string& name, std::uintmax_t wantedSize, std::string* bytes,
               std::string& reason)
{
    zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
    if (!file) {
        reason = "the EPUB lacks '" + name + "'";
        return false;
    }
    std::vector<char> chunk(kReadChunk);
    std::uintmax_t total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file, chunk.data(), kReadChunk);
        if (got < 0) {
            reason = "'" + name + "' in the EPUB is damaged: " + zip_file_strerror(file);
            zip_fclose(file);
            return false;
        }
        if (got == 0)
            break;
        total += static_cast<std::uintmax_t>(got);
        if (bytes)
            bytes->append(chunk.data(), static_cast<std::size_t>(got));
    }
    zip_fclose(file);
    // The CRC covers only what was packed, so it can match on an entry that was cut short. If 900
    // bytes were packed from a file of 1000, the read ends cleanly and this comparison is what
    // fails.
    if (total != wantedSize) {
        reason = "'" + name + "' in the EPUB holds " + std::to_string(total) + " of " + std::to_string(wantedSize) +
                 " bytes";
        return false;
    }
    return true;
}

// Uses the error_code form of file_size, so a missing file becomes a reason instead of an
// exception. The size means nothing when this returns false.
bool SizeOnDisk(const std::string& path, std::uintmax_t& size, std::string& reason)
{
    std::error_code error;
    size = fs::file_size(PathOf(path), error);
    if (error)
        reason = "cannot read '" + path + "': " + error.message();
    return !error;
}

bool CheckEntry(zip_t* archive, const std::string& epubRoot, const std::string& name, std::string* bytes,
                std::string& reason)
{
    std::uintmax_t size = 0;
    // The && keeps ReadEntry from comparing against a size that could not be read.
    return SizeOnDisk(epubRoot + "/" + name, size, reason) && ReadEntry(archive, name, size, bytes, reason);
}

} // namespace

bool CheckArchive(const std::string& archivePath, const std::string& epubRoot, const std::string& packagePath,
                  std::string& reason)
{
    int openError = 0;
    Archive archive(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError),
                    [](zip_t* opened) { zip_discard(opened); });
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        // The message belongs to the error object, so it is copied into a string before
        // zip_error_fini releases it.
        reason = "the EPUB cannot be read back: " + std::string(zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    std::string mimeType, container, package;
    if (!CheckEntry(archive.get(), epubRoot, "mimetype", &mimeType, reason) ||
        !CheckEntry(archive.get(), epubRoot, "META-INF/container.xml", &container, reason) ||
        !CheckEntry(archive.get(), epubRoot, packagePath, &package, reason))
        return false;
    // The comparison is exact: even a line end after the type makes it fail.
    if (mimeType != kMimeType) {
        reason = "'mimetype' in the EPUB does not read " + std::string(kMimeType);
        return false;
    }
    pugi::xml_document containerDocument;
    // Matching on local-name() finds the element whatever namespace or prefix the document
    // declares.
    if (!containerDocument.load_buffer(container.data(), container.size()) ||
        !containerDocument.select_node("//*[local-name()='rootfile']")) {
        reason = "'META-INF/container.xml' in the EPUB is not a well-formed container";
        return false;
    }

    pugi::xml_document document;
    if (!document.load_buffer(package.data(), package.size())) {
        reason = "the package document '" + packagePath + "' is not well-formed";
        return false;
    }
    const std::string packageFolder = FolderPart(packagePath);
    // Manifest hrefs are relative to the package document. With "OEBPS/oebps.opf" the prefix is
    // "OEBPS/", so "a.html" is looked up as "OEBPS/a.html"; a package at the root needs no prefix.
    const std::string prefix = packageFolder.empty() ? std::string() : packageFolder + "/";
    const auto items = document.select_nodes("//*[local-name()='manifest']/*[local-name()='item']");
    if (items.empty()) {
        reason = "the package document '" + packagePath + "' lists no files";
        return false;
    }
    for (const auto& item : items) {
        const std::string name = prefix + item.node().attribute("href").value();
        // With no buffer passed the bytes are only counted, so a large picture takes no more
        // memory than one chunk.
        if (!CheckEntry(archive.get(), epubRoot, name, nullptr, reason))
            return false;
    }
    return true;
}
