#pragma once
// Turns the pages document in the content folder into the EPUB's content
// files and completes the container around them. Reports nothing back:
// the archive is made from whatever the EPUB root holds afterwards.

#include "engine/ConversionOptions.h"

#include <string>

void AssembleEpub(ConversionOptions& options, const std::string& pagesHtml, const std::string& contentFolder,
                  const std::string& stem);
