#pragma once
// Turns the pages document in the content folder into the EPUB's content
// files and completes the container around them. False, with the reason,
// when any file could not be written whole. A book without a title (or
// with the working copy's name, workingName, as its title) takes the stem
// of its own file name. Notes the pages and contents entries in facts when
// given.

#include "base/ConversionOptions.h"
#include "engine/JobItem.h"

#include <string>

bool AssembleEpub(ConversionOptions& options, const std::string& pagesHtml, const std::string& contentFolder,
                  const std::string& stem, const std::string& workingName, std::string& reason,
                  BookFacts* facts = nullptr);
