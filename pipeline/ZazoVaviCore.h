#pragma once
// The engine that converts one MOBI file into an EPUB through the tool
// chain. Everything of one conversion lives in its BookRun and on the
// converting worker's stack, so several books convert at once.

#include "engine/PaginorEng.h"
#include "base/FailureReason.h"

#include <cstddef>
#include <string>
#include <vector>

class ZazoVaviCore : public PaginorEng {
public:
    ~ZazoVaviCore() override;

    // A book that is missing, a FIFO, a device or a folder: it is never opened.
    FailureReason WhyUnconvertible(const std::string& sourcePath) const override;
    bool Convert(BookRun& book) override;
    bool DeliverWhenAnswered(BookRun& book, bool replace) override;
    void OnToolOutput(BookRun& book, const char* output) override;

private:
    static constexpr std::size_t kToolOutputTailBytes = 4096;

    bool ConvertIn(BookRun& book);
    // Puts the whole EPUB (the archive) at the book's destination.
    bool Deliver(BookRun& book, const std::string& archive);
    // Runs one tool of the chain; false, the failure recorded with the tool's
    // own reason, when it could not start, was stopped or ended badly.
    bool RunStep(BookRun& book, const std::string& stepName, const std::vector<std::string>& command,
                 const std::string& workingFolder = {});
    // The step's output must be there and whole before the next step reads it.
    bool CheckOutput(BookRun& book, const std::string& stepName, const std::string& what, const std::string& path,
                     bool (*isWhole)(const std::string&, std::string&));
    bool Fail(BookRun& book, const std::string& reason);     // records why, returns false
    bool Fail(BookRun& book, const FailureReason& reason);
};
