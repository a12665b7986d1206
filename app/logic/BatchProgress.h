#pragma once
// Books done out of the books of one batch, counted from the rows' reports,
// which may come in any order when several books convert at once. A book is
// done once, whether it finished, failed, was skipped or stopped. Running
// books add their share by the advances reported so far.

#include <cstdint>
#include <vector>

class BatchProgress {
public:
    static constexpr int kStepsPerBook = 6;     // the pipeline's advances of one book

    virtual ~BatchProgress() = default;

    void Start(int books);
    void Advance(int32_t job);      // one "Processing" report of a running book
    bool Finish(int32_t job);       // false for a job outside the batch or already done

    int Books() const { return static_cast<int>(jobs.size()); }
    int Done() const { return done; }
    bool Complete() const { return done == Books(); }
    // On a bar of range 0 to Maximum(): every book done is a whole share, exactly.
    int Maximum() const { return Books() * kStepsPerBook; }
    int Position() const;

private:
    struct Job {
        int advances = 0;
        bool done = false;
    };
    std::vector<Job> jobs;
    int done = 0;
};
