/*
 * Holds, as compile-time constants, the wording that the window code puts on its controls,
 * columns, menus, boxes and list rows. They are plain char strings, so the Win32 window turns them
 * into wide strings with its Text helper before it hands them to the system. Being inline
 * constexpr, they can be included by several sources without a second definition and need no
 * initialisation at run time. A change of wording can also move controls, because that window
 * measures several of these texts when it lays itself out.
 */
#pragma once
// The texts both windows show: control labels with their mnemonics ("&"
// before the letter that Alt reaches), column titles, status texts and the
// lines of the about box. A text with "%1" takes a value.

namespace texts {

inline constexpr const char* kCaption = "Paginor";
inline constexpr const char* kProductName = "Paginor";
inline constexpr const char* kProductVersion = "1.0";

// Controls of the main window.
inline constexpr const char* kAddFiles = "&Add File(s)";
// The Alt letters of the main window's controls have to differ: A, d, R, l, H, v, u, C, S, B, F,
// t, i and p are taken in this group, so a new label needs another letter, or Alt would reach more
// than one control.
inline constexpr const char* kAddFolder = "Add Fol&der";
inline constexpr const char* kRemoveSelected = "&Remove Selected";
inline constexpr const char* kRemoveAll = "Remove A&ll";
inline constexpr const char* kHelp = "&Help";
inline constexpr const char* kSaveBeside = "Sa&ve target file(s) in source folder.";
inline constexpr const char* kCustomize = "C&ustomize :";
inline constexpr const char* kConvertAll = "&Convert All";
inline constexpr const char* kConvertSelected = "Convert &Selected";
inline constexpr const char* kBrowse = "&Browse...";
inline constexpr const char* kOutputFolder = "Output &Folder :";
inline constexpr const char* kStop = "S&top";
inline constexpr const char* kFailedOnly = "Show fa&iled only";
inline constexpr const char* kOpenOutputFolder = "O&pen output folder";

// The list's columns.
inline constexpr const char* kFileColumn = "File";
inline constexpr const char* kSizeColumn = "Size(KB)";
inline constexpr const char* kPathColumn = "Path";
inline constexpr const char* kStatusColumn = "Status";

// Menus: the Help button's, a row's, the window's own.
inline constexpr const char* kHelpEntry = "Paginor &Help";
inline constexpr const char* kAboutEntry = "&About Paginor";
inline constexpr const char* kBooksAtOnceEntry = "Books at &once...";
inline constexpr const char* kTimeLimitEntry = "&Time limit...";
inline constexpr const char* kMemoryLimitEntry = "&Memory limit...";
inline constexpr const char* kEpubVersionMenu = "EPUB &version";
inline constexpr const char* kEpub3Entry = "EPUB &3 (recommended)";
inline constexpr const char* kEpub2Entry = "EPUB &2 (older readers)";
inline constexpr const char* kOpenEpubEntry = "&Open EPUB";
inline constexpr const char* kShowInFolderEntry = "Show in &folder";
inline constexpr const char* kWhyFailedEntry = "&Why did this fail?";
inline constexpr const char* kWhySkippedEntry = "&Why was this skipped?";
inline constexpr const char* kOpenOutputFolderEntry = "Open o&utput folder";

// A row's status.
inline constexpr const char* kConverting = "Converting...";
inline constexpr const char* kWaitingForAnswer = "Waiting for your answer";
inline constexpr const char* kFinished = "Finished";
inline constexpr const char* kFailed = "Failed";
// The length of this text matters: the Win32 list measures it to choose the width of the Status
// column, within limits, so a longer wording takes room from File and Path.
inline constexpr const char* kKept = "Skipped (kept the existing EPUB)";
inline constexpr const char* kSkipped = "Skipped";
inline constexpr const char* kStopped = "Stopped";

// Dialog titles and questions.
inline constexpr const char* kSelectFiles = "Select Files";
inline constexpr const char* kSelectFolder = "Select a folder";
inline constexpr const char* kAskStop = "Are you sure that you want to stop?";
inline constexpr const char* kAskStopAndQuit = "Stop converting and quit?";
inline constexpr const char* kAskBooksAtOnce = "Books at once:";
inline constexpr const char* kAskTimeLimit = "Minutes each step may take (0: no limit):";
inline constexpr const char* kAskMemoryLimit = "Megabytes each step may use (0: no limit):";
inline constexpr const char* kRetry = "&Retry";
inline constexpr const char* kSkipTheRest = "&Skip the rest";
// An answer to the question about the output folder, separate from kStop although the wording is
// the same; its Alt letter counts within that box.
inline constexpr const char* kFaultStop = "S&top";
inline constexpr const char* kCopy = "&Copy";

// The about box: the product line and the notice of its licence.
inline constexpr const char* kAboutTitle = "About Paginor";
inline constexpr const char* kCopyrightLine = "Copyright (C) Quillmark.";
// The pieces are joined into one string, so a line break shows only where a piece ends in \n.
inline constexpr const char* kLicenceLines =
    "Paginor is free software: you can redistribute it and/or modify it\n"
    "under the terms of the GNU Affero General Public License as published\n"
    "by the Free Software Foundation, either version 3 of the License, or\n"
    "(at your option) any later version. It comes with ABSOLUTELY NO\n"
    "WARRANTY; see https://www.gnu.org/licenses/agpl-3.0.html";

} // namespace texts
