#pragma once
// Where the template files are: "core/Template" beside the running program,
// or a folder the tests name.

#include <string>

// base + "/" + relative; a "../" in relative goes up from base once.
std::string JoinPath(const std::string& base, const std::string& relative);
// The template file's path: "core/Template/<name>" beside the running program.
std::string TemplatePath(const std::string& fileName);
// Takes the templates from another folder (tests); empty: beside the program.
void SetTemplateFolder(const std::string& folder);
