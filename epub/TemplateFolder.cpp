/*
 * Builds the path of a template file from the folder set by SetTemplateFolder, or from the one
 * beside the program while that is empty; a mutex guards the setting.
 */
#include "epub/TemplateFolder.h"

#include "base/PathUtils.h"

#include <mutex>

namespace {

constexpr const char* kTemplateFolder = "core/Template";

std::mutex templateFolderLock;
std::string templateFolderOverride;

} // namespace

std::string JoinPath(const std::string& base, const std::string& relative)
{
    const std::size_t up = relative.find("../");
    if (up != std::string::npos)
        return FolderPart(base) + "/" + relative.substr(up + 3);
    return base + "/" + relative;
}

std::string TemplatePath(const std::string& fileName)
{
    std::string folder;
    {
        // The setting is copied under the lock, and the path is put together after the lock is
        // released.
        std::lock_guard<std::mutex> guard(templateFolderLock);
        folder = templateFolderOverride;
    }
    if (folder.empty()) {
        folder = JoinPath(ProgramFolder(), kTemplateFolder);
    }
    return JoinPath(folder, fileName);
}

void SetTemplateFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(templateFolderLock);
    templateFolderOverride = folder;
}
