#pragma once
// Takes the user's book into the working folder. The book is looked at
// through the descriptor it is read from: it must be a regular file (a FIFO
// or a device is never read, so nothing hangs and nothing runs on forever)
// with a MOBI signature, and no more bytes are copied than it had when it
// was opened.

#include "base/FailureReason.h"

#include <string>

// Copies source to copy (a new file); false and the reason in the user's
// words ("not a regular file", "not a MOBI book", "cannot read ..."). When
// the copy could not be written, its error number goes to writeError (if
// given): the fault is the copy's folder's, not the book's.
bool CopySourceBook(const std::string& source, const std::string& copy, FailureReason& reason,
                    int* writeError = nullptr);
