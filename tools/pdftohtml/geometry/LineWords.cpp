/*
 * Feeds the runs of all lines to one WordCounter, with a break before each line and cell so that
 * their words stay apart.
 */
#include "LineWords.h"

#include "base/WordCount.h"

uint64_t LineWords(const DocumentText& text)
{
    WordCounter counter;
    for (const PageText& page : text.pages)
        for (const TextLine& line : page.lines) {
            counter.Break();
            for (const TextRun& run : line.runs) {
                if (run.cellStart)
                    counter.Break();
                counter.Add(run.text);
            }
        }
    return counter.Words();
}
