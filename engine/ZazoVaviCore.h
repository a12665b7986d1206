#pragma once
// The engine that converts one MOBI file into an EPUB through the tool
// chain. Everything of one conversion lives in its BookRun and on the
// converting worker's stack, so several books convert at once.

#include "engine/PaginorEng.h"
#include "pipeline/FailureReason.h"

#include <string>
#include <vector>

class ZazoVaviCore : public PaginorEng {
public:
    ~ZazoVaviCore() override;

    bool Convert(BookRun& book) override;
    void OnToolOutput(BookRun& book, const char* output) override;

private:
    bool ConvertIn(BookRun& book, const std::string& runFolder);
    bool RunStep(BookRun& book, const std::vector<std::string>& command, const std::string& workingFolder = {});
    bool Fail(BookRun& book, const std::string& reason);     // records why, returns false
    bool Fail(BookRun& book, const FailureReason& reason);
};

// "<step> did not run to its end", with the system's reason when the tool never started.
std::string NotRunReason(const BookRun& book, const std::string& step);
