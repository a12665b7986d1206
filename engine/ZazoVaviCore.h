#pragma once
// The engine that converts one MOBI file into an EPUB through the tool
// chain; holds the options of the conversion in progress.

#include "engine/ConversionOptions.h"
#include "engine/PaginorEng.h"
#include "pipeline/FailureReason.h"

#include <memory>
#include <string>
#include <vector>

class ZazoVaviCore : public PaginorEng {
public:
    ~ZazoVaviCore() override;

    bool Convert(const std::string& sourcePath, const std::string& destinationPath) override;
    void OnToolOutput(const char* output) override;

    std::unique_ptr<ConversionOptions> options;

private:
    bool ConvertIn(const std::string& runFolder, const std::string& sourcePath, const std::string& destinationPath);
    bool RunStep(const std::vector<std::string>& command, const std::string& workingFolder = {});
    bool Fail(const std::string& reason);     // records why, returns false
    bool Fail(const FailureReason& reason);
    // "<step> did not run to its end", with the system's reason when the tool never started.
    std::string NotRunReason(const std::string& step) const;

    std::string lastToolOutput;   // the last tool's last line: what it may say of the book
};
