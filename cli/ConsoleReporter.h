#pragma once
// The command line's engine callback: prints each book's state (and a
// progress bar on a terminal) and answers the overwrite question.

#include "cli/CliOptions.h"
#include "engine/ZazoVaviEng.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

class ConsoleReporter {
public:
    ConsoleReporter(ZazoVaviEng& engine, ExistingPolicy policy, bool terminal, std::FILE* out, std::FILE* in);
    virtual ~ConsoleReporter() = default;

    void Attach();     // becomes the engine's callback
    static int32_t Callback(std::intptr_t context, int32_t event, int32_t index, int32_t value);

    int failedCount = 0;
    int finishedCount = 0;
    int skippedCount = 0;     // existing destinations kept by choice

private:
    int32_t OnEvent(int32_t event, int32_t index, int32_t value);
    int32_t AnswerOverwrite(int32_t index);
    bool ReadAnswer(std::string& line);     // one line; false when the batch is stopped first
    bool StopAsked() const;
    void PrintState(int32_t index, const std::string& state, bool final);

    ZazoVaviEng& engine;
    ExistingPolicy policy;
    bool terminal;
    std::FILE* out;
    std::FILE* in;
    std::set<int32_t> declined;
    bool lineOpen = false;
};
