#pragma once
// What both front ends do once, first thing: make the process safe to run
// (standard streams open, paths absolute), then look at the installation
// (the four tools and the six templates), so that a broken one stops the
// batch before any book with one clear message.

#include <string>

// Opens /dev/null on descriptors 0, 1 and 2 where they are closed, so that
// no file or pipe the program opens later takes their place. Call before
// anything opens a file.
void OpenStandardStreams();

// HOME and XDG_DATA_HOME become absolute paths (relative ones are taken
// from the current folder). Call before any thread starts.
void MakeEnvironmentAbsolute();

// The tools of the core folder: each must be there, a regular file we may
// run, and a script's interpreter must be there too. Empty when all are
// good, else one line per fault.
std::string ToolProblems();

// ToolProblems and TemplateProblems together: empty when the batch may run.
std::string InstallationProblems();
