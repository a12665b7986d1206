#pragma once
// The engine that converts one MOBI file into an EPUB through the tool
// chain; holds the options of the conversion in progress.

#include "engine/ConversionOptions.h"
#include "engine/PaginorEng.h"
#include "pipeline/FailureReason.h"

#include <cstddef>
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
    static constexpr std::size_t kToolOutputTailBytes = 4096;

    bool ConvertIn(const std::string& sourcePath, const std::string& destinationPath);
    // Runs one tool of the chain; false, the failure recorded with the tool's
    // own reason, when it could not start, was stopped or ended badly.
    bool RunStep(const std::string& stepName, const std::vector<std::string>& command,
                 const std::string& workingFolder = {});
    // The step's output must be there and whole before the next step reads it.
    bool CheckOutput(const std::string& stepName, const std::string& what, const std::string& path,
                     bool (*isWhole)(const std::string&, std::string&));
    bool Fail(const std::string& reason);     // records why, returns false
    bool Fail(const FailureReason& reason);

    std::string runFolder;        // the conversion's private folder; empty outside one
    std::string toolOutputTail;   // the end of the last tool's output: its last line says why it failed
};
