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
    bool FailForSystem(const std::string& reason);     // the same, without the last tool's words

    std::string lastToolOutput;   // the tool's last line of output, for the debug log and its fault
};
