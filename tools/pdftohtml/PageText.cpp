/*
 * Joins a line's runs into plain text and tells table rows by their cell starts.
 */
#include "PageText.h"

std::string LineText(const TextLine& line)
{
    std::string text;
    for (const TextRun& run : line.runs)
        text += run.text;
    return text;
}

bool IsRow(const TextLine& line)
{
    for (const TextRun& run : line.runs)
        if (run.cellStart)
            return true;
    return false;
}
