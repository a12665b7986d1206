#include "cli/CliOptions.h"

CliOptions ParseCommandLine(const std::vector<std::string>& arguments)
{
    CliOptions options;
    bool optionsEnded = false;
    bool outputGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.inputs.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-o" || argument == "--output") {
            if (i + 1 == arguments.size()) {
                options.error = argument + " needs a folder.";
                return options;
            }
            options.outputFolder = arguments[++i];
            outputGiven = true;
        } else if (argument.rfind("--output=", 0) == 0) {
            options.outputFolder = argument.substr(9);
            outputGiven = true;
        } else if (argument == "--beside") {
            options.beside = true;
        } else if (argument == "--overwrite" || argument == "--skip-existing") {
            const auto policy = argument == "--overwrite" ? ExistingPolicy::Overwrite : ExistingPolicy::Skip;
            if (options.existing != ExistingPolicy::Ask && options.existing != policy) {
                options.error = "--overwrite and --skip-existing exclude each other.";
                return options;
            }
            options.existing = policy;
        } else if (argument == "-v" || argument == "--verbose") {
            options.verbose = true;
        } else if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else {
            options.error = "Unknown option '" + argument + "'.";
            return options;
        }
    }
    if (options.help || options.version)
        return options;
    if (outputGiven && options.beside)
        options.error = "--output and --beside exclude each other.";
    else if (outputGiven && options.outputFolder.empty())
        options.error = "--output needs a folder.";
    else if (options.inputs.empty())
        options.error = "Give at least one MOBI file or folder.";
    // Without an output folder each EPUB goes beside its book: no option needed.
    if (!outputGiven)
        options.beside = true;
    return options;
}

std::string UsageText()
{
    return "Usage: paginor-cli [options] FILE_OR_FOLDER...\n"
           "Converts MOBI books into EPUB books. A folder adds its *.mobi files\n"
           "(not those of its subfolders). Without -o each EPUB is written beside\n"
           "its book.\n"
           "\n"
           "Options:\n"
           "  -o, --output DIR   write the EPUBs into DIR (it must exist)\n"
           "      --beside       write each EPUB beside its book (the default)\n"
           "      --overwrite    replace existing EPUBs\n"
           "      --skip-existing  keep existing EPUBs\n"
           "                     (with neither, a terminal asks; otherwise they are kept)\n"
           "  -v, --verbose      show the diagnostic log (tool output, failure reasons)\n"
           "  -h, --help         show this help\n"
           "      --version      show the version\n"
           "\n"
           "Exit status: 0 every book finished or was skipped by choice, 1 a book failed,\n"
           "2 a usage error, 130 the conversion was stopped (Ctrl-C or SIGTERM).\n";
}
