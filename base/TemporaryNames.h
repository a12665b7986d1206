#pragma once
// How our programs name their temporary files and folders, so that the
// program that finds one (after a run that was killed) knows whose it is.

#include <string_view>

// A tool's script in the working folder: "paginor-<owner tag>-<tick>.sh".
inline constexpr std::string_view kScriptPrefix = "paginor-";
// An EPUB on its way into the output folder: ".paginor-" and six letters.
inline constexpr std::string_view kDeliveryPrefix = ".paginor-";
// The tools' outputs before they take their names, beside them.
inline constexpr std::string_view kMobi2HtmlPrefix = ".mobi2html-";
inline constexpr std::string_view kWkhtmltopdfPrefix = ".wkhtmltopdf-";
inline constexpr std::string_view kPdftohtmlPrefix = ".pdftohtml-";
