#pragma once

// Letters as a reader wants them: right-to-left runs in reading order,
// presentation forms as their plain letters.

#include <string>

// The code point's plain letters when it is a presentation form; empty otherwise.
std::string PlainLetters(int codePoint);
// A letter of a right-to-left script (Hebrew, Arabic and their presentation forms).
bool IsRightToLeft(int codePoint);
// Right-to-left runs of a line drawn left to right, put in reading order;
// a number keeps its digits, brackets turn round.
std::string ReadingOrder(const std::string& line);
