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
    // Why the last conversion failed, in the user's words; empty after success.
    std::string lastFailure;            // the whole reason
    std::string lastFailureSummary;     // a few words for a status column

private:
    bool ConvertIn(const std::string& runFolder, const std::string& sourcePath, const std::string& destinationPath);
    bool RunStep(const std::vector<std::string>& command, const std::string& workingFolder = {});
    bool Fail(const std::string& reason);     // records why, returns false
    bool Fail(const FailureReason& reason);

    std::string lastToolOutput;   // the tool's last line of output, for the debug log and its fault
};
