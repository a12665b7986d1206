#pragma once
// Turns the pages document in the content folder into the EPUB's content
// files and completes the container around them. False, with the reason,
// when any file could not be written whole. Notes the pages and contents
// entries in facts when given.

#include "engine/ConversionOptions.h"
#include "engine/JobItem.h"

#include <string>

bool AssembleEpub(ConversionOptions& options, const std::string& pagesHtml, const std::string& contentFolder,
                  const std::string& stem, std::string& reason, BookFacts* facts = nullptr);
