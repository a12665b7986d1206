#include "cli/BatchSources.h"

#include "pipeline/PathUtils.h"
#include "pipeline/TextUtils.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool HasMobiExtension(const std::string& name)
{
    return name.size() > 5 && ToLower(name.substr(name.size() - 5)) == ".mobi";
}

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
    const fs::path absolute = fs::absolute(input, error);
    return error ? input : absolute.lexically_normal().string();
}

} // namespace

BatchSources CollectSources(const std::vector<std::string>& inputs)
{
    BatchSources sources;
    for (const auto& input : inputs) {
        const std::string path = Absolute(input);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(path, error)) {
                std::error_code typeError;
                if (entry.is_regular_file(typeError) && HasMobiExtension(entry.path().filename().string()))
                    names.push_back(entry.path().filename().string());
            }
            if (error)
                sources.messages.push_back("'" + input + "' cannot be read.");
            std::sort(names.begin(), names.end());
            const std::string folder = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
            for (const auto& name : names)
                AddFile(sources, folder + "/" + name);
        } else if (fs::is_regular_file(path, error)) {
            AddFile(sources, path);
        } else if (fs::exists(path, error)) {
            // A FIFO or a device is looked at, never opened.
            sources.messages.push_back("'" + input + "' is not a regular file.");
        } else {
            sources.messages.push_back("'" + input + "' does not exist.");
        }
    }
    return sources;
}
