#pragma once
// A MuPDF output over a file descriptor that checks every write, the sync
// to disk and the close: any failure (a short write on a full disk, an
// error that only the close reports) throws "cannot write '<name>': <the
// system's reason>". MuPDF's own file output only warns when its close
// fails, so the end of a PDF could be lost unseen.

#include <mupdf/fitz.h>

#include <string>

// Takes the descriptor; shownName is the file name the messages give.
fz_output* NewCheckedOutput(fz_context* ctx, int descriptor, const std::string& shownName);
