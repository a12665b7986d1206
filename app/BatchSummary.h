#pragma once
// What one batch came to: how many books finished, failed, were skipped
// or stopped, and how long it took, as the line the window shows after
// it: "118 finished, 2 failed, 0 skipped in 4 min 12 s".

#include <QElapsedTimer>
#include <QString>

class CBatchSummary {
public:
    enum Ending { Finished, Failed, Skipped, Stopped };

    virtual ~CBatchSummary() = default;

    void Start();                  // no books counted; the clock starts
    void Add(Ending ending);       // one book ended
    qint64 ElapsedMs() const;

    int Count(Ending ending) const;
    // ", 3 stopped" only when some were.
    QString Text(qint64 elapsedMs) const;
    // "0 s", "59 s", "1 min 0 s", "1 h 2 min".
    static QString DurationText(qint64 elapsedMs);

private:
    int counts[4] = {0, 0, 0, 0};
    QElapsedTimer clock;
};
