/*
 * Turns the arguments into one CliOptions record and holds the help text. ParseCommandLine walks
 * the arguments once, left to right, and OptionValue hands it the value of an option in whichever
 * form it was attached. JobCount, ParseDuration and ParseMemorySize turn such text into numbers,
 * the last two through SplitNumber. The first bad argument ends the walk with a message in the
 * record's error field, so that field has to be tested before the rest is used. Rules between
 * options wait until the walk is over, which keeps the order of the options free.
 */
#include "cli/CliOptions.h"

#include "engine/ToolLimits.h"
#include "base/TextUtils.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int32_t kMostJobs = 256;
// This cap and the one on bytes keep number * scale inside int64_t, so that llround in the parsers
// gives a result that fits: 2^40 and 1e18 both lie below the largest value, about 9.2e18.
constexpr int64_t kMostLimitSeconds = int64_t{1} << 40;
constexpr double kMostLimitBytes = 1e18;

// A number (digits, at most one point) and the rest of the text, lower case.
bool SplitNumber(const std::string& text, double& number, std::string& unit)
{
    // Without a unit, end is npos and substr takes the whole text. A sign, space or letter in
    // front leaves digits empty, so "-5m" is refused. "1.5G" splits into "1.5" and "g".
    const auto end = text.find_first_not_of("0123456789.");
    const std::string digits = text.substr(0, end);
    // A point needs a digit on both sides and may occur once: ".5", "5." and "1.2.3" are refused.
    if (digits.empty() || digits.front() == '.' || digits.back() == '.' ||
        digits.find('.') != digits.rfind('.'))
        return false;
    number = std::strtod(digits.c_str(), nullptr);
    unit = end == std::string::npos ? std::string() : ToLower(text.substr(end));
    // A run of digits too long for a double comes back from strtod as infinity and is refused
    // before a caller multiplies it.
    return std::isfinite(number);
}

// A whole number from 1 to kMostJobs, or 0.
int32_t JobCount(const std::string& text)
{
    // The length and digit tests keep std::stoi from throwing and from accepting a sign. "007"
    // gives 7; "300" passes here but not the cap below; "0" gives 0, the error mark itself.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int32_t count = std::stoi(text);
    return count <= kMostJobs ? count : 0;
}

// "--name VALUE", "--name=VALUE" or, for a short name, "-nVALUE": true when
// the argument is the option; the value, or an error when it lacks one.
bool OptionValue(const std::vector<std::string>& arguments, std::size_t& i, const std::string& shortName,
                 const std::string& longName, std::string& value, std::string& error)
{
    // After a match without an error, i stands on the last argument used, so the caller's own ++i
    // moves on to the next option. The value is written only on a match, which lets a caller pass
    // a field of the record directly.
    const std::string& argument = arguments[i];
    if (argument == longName || (!shortName.empty() && argument == shortName)) {
        if (i + 1 == arguments.size()) {
            error = argument + " needs a value.";
            return true;
        }
        // The next argument is taken whatever it looks like: "--from -" works, and "--jobs
        // --beside" makes "--beside" the value.
        value = arguments[++i];
        return true;
    }
    // The "=" is part of the match, so "--jobsx" does not pass for "--jobs". "--jobs=" gives an
    // empty value without an error; refusing it is left to the caller.
    if (argument.rfind(longName + "=", 0) == 0) {
        value = argument.substr(longName.size() + 1);
        return true;
    }
    // Everything after the short name is the value: "-j4" gives "4", but "-j=4" gives "=4", which
    // JobCount refuses.
    if (!shortName.empty() && argument.size() > shortName.size() && argument.rfind(shortName, 0) == 0) {
        value = argument.substr(shortName.size());
        return true;
    }
    return false;
}

} // namespace

bool ParseDuration(const std::string& text, int64_t& seconds)
{
    double number = 0;
    std::string unit;
    if (!SplitNumber(text, number, unit))
        return false;
    // Zero marks a unit that matches none of the names. "1.5h" becomes 1.5 * 3600 = 5400, and a
    // bare "10" counts as minutes, 600.
    double scale = 0;
    if (unit == "s" || unit == "sec")
        scale = 1;
    else if (unit.empty() || unit == "m" || unit == "min")
        scale = 60;
    else if (unit == "h")
        scale = 3600;
    if (scale == 0 || number * scale > static_cast<double>(kMostLimitSeconds))
        return false;
    seconds = static_cast<int64_t>(std::llround(number * scale));
    // Zero means no limit, so a short time that rounds to 0 must not pass for it: "0.4s" is
    // refused, "0.5s" rounds up to 1 and a plain "0" is accepted.
    return number == 0 || seconds > 0;
}

bool ParseMemorySize(const std::string& text, int64_t& bytes)
{
    double number = 0;
    std::string unit;
    if (!SplitNumber(text, number, unit))
        return false;
    double scale = 0;
    if (unit == "m" || unit == "mb")
        scale = static_cast<double>(kMegabyte);
    else if (unit.empty() || unit == "g" || unit == "gb")
        scale = static_cast<double>(kGigabyte);
    if (scale == 0 || number * scale > kMostLimitBytes)
        return false;
    bytes = static_cast<int64_t>(std::llround(number * scale));
    // The least limit is one megabyte, "0" apart, so "0.5M" is refused. By then bytes has been
    // written all the same; it counts only when the result is true.
    return number == 0 || bytes >= static_cast<int64_t>(kMegabyte);
}

CliOptions ParseCommandLine(const std::vector<std::string>& arguments)
{
    CliOptions options;
    bool optionsEnded = false;
    bool outputGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string value;
        // An empty argument and a lone "-" are inputs, and after "--" so is a name such as
        // "-x.mobi".
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.inputs.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-o" || argument == "--output") {
            // This option does not go through OptionValue, so a folder joined to the short name,
            // as in "-odir", ends up as an unknown option.
            if (i + 1 == arguments.size()) {
                options.error = argument + " needs a folder.";
                return options;
            }
            options.outputFolder = arguments[++i];
            outputGiven = true;
        } else if (argument.rfind("--output=", 0) == 0) {
            // 9 is the length of "--output=". An empty rest is caught after the loop.
            options.outputFolder = argument.substr(9);
            outputGiven = true;
        } else if (OptionValue(arguments, i, "-j", "--jobs", value, options.error)) {
            // True from OptionValue says only that the option matched; the error tells whether it
            // had a value. The branches below test it the same way.
            if (!options.error.empty())
                return options;
            options.jobs = JobCount(value);
            // In the record 0 jobs means the number of cores, so a refused count must return here
            // and not pass for that default.
            if (options.jobs == 0) {
                options.error = "--jobs needs a whole number from 1 to " + std::to_string(kMostJobs) + ".";
                return options;
            }
        } else if (OptionValue(arguments, i, "", "--from", options.fromFile, options.error)) {
            if (!options.error.empty())
                return options;
            if (options.fromFile.empty()) {
                options.error = "--from needs a file, or - for the standard input.";
                return options;
            }
        } else if (OptionValue(arguments, i, "", "--time-limit", value, options.error)) {
            if (!options.error.empty())
                return options;
            if (!ParseDuration(value, options.timeLimitSeconds)) {
                options.error = "--time-limit needs a time such as 90s, 10m or 2h (0 for none).";
                return options;
            }
        } else if (OptionValue(arguments, i, "", "--memory-limit", value, options.error)) {
            if (!options.error.empty())
                return options;
            if (!ParseMemorySize(value, options.memoryLimitBytes)) {
                options.error = "--memory-limit needs a size such as 512M or 2G (0 for none).";
                return options;
            }
        } else if (OptionValue(arguments, i, "", "--epub-version", value, options.error)) {
            if (!options.error.empty())
                return options;
            const std::optional<EpubVersion> version = EpubVersionOf(value);
            if (!version) {
                options.error = "--epub-version needs 2 or 3.";
                return options;
            }
            options.epubVersion = *version;
        } else if (argument == "-0" || argument == "--null") {
            options.nulSeparated = true;
        } else if (OptionValue(arguments, i, "", "--report", options.reportFile, options.error)) {
            if (!options.error.empty())
                return options;
            if (options.reportFile.empty()) {
                options.error = "--report needs a file.";
                return options;
            }
        } else if (argument == "--beside") {
            options.beside = true;
        } else if (argument == "--overwrite" || argument == "--skip-existing") {
            const auto policy = argument == "--overwrite" ? ExistingPolicy::Overwrite : ExistingPolicy::Skip;
            // Ask stands for neither option given yet, so the same one twice passes and only the
            // two different ones clash.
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
    // "--help" alone is thus no error for want of a book. A bad argument still wins over it, on
    // either side, because the loop has already returned.
    if (options.help || options.version)
        return options;
    // outputGiven tells an empty folder that was typed, as in "--output=", from no option at all,
    // which is valid. Only the first broken rule is reported.
    if (outputGiven && options.beside)
        options.error = "--output and --beside exclude each other.";
    else if (outputGiven && options.outputFolder.empty())
        options.error = "--output needs a folder.";
    else if (options.nulSeparated && options.fromFile.empty())
        options.error = "-0 goes with --from.";
    else if (options.inputs.empty() && options.fromFile.empty())
        options.error = "Give at least one MOBI file or folder.";
    // Without an output folder each EPUB goes beside its book: no option needed.
    if (!outputGiven)
        options.beside = true;
    return options;
}

// Nothing ties this text to the parser: an option added to or changed in ParseCommandLine needs
// its lines changed here by hand.
std::string UsageText()
{
    return "Usage: paginor-cli [options] FILE_OR_FOLDER...\n"
           "       paginor-cli [options] --from LIST [FILE_OR_FOLDER...]\n"
           "Converts MOBI books into EPUB books. A folder adds its books (*.mobi,\n"
           "*.azw, *.azw3, *.prc, *.pdb; not those of its subfolders). Without -o\n"
           "each EPUB is written beside its book.\n"
           "\n"
           "Options:\n"
           "  -o, --output DIR   write the EPUBs into DIR (it must exist)\n"
           "      --beside       write each EPUB beside its book (the default)\n"
           "      --overwrite    replace existing EPUBs\n"
           "      --skip-existing  keep existing EPUBs\n"
           "                     (with neither, a terminal asks; otherwise they are kept)\n"
           "  -j, --jobs N       convert N books at once (default: the number of cores)\n"
           "      --from LIST    also convert the files and folders LIST names, one a\n"
           "                     line (- reads them from the standard input)\n"
           "  -0, --null         the names in LIST end with NUL, not a new line\n"
           "      --report FILE  add one JSON line to FILE as each book ends\n"
           "      --time-limit T each tool may run for T (default 10m; also 90s, 2h;\n"
           "                     0 for none); a book over 32 MB gets more in proportion\n"
           "      --memory-limit M  each tool may use M (default 2G; also 512M; 0 for\n"
           "                     none); a book over 32 MB gets more in proportion\n"
           "      --epub-version V  write EPUB 3 (the default) or, with 2, EPUB 2.0.1\n"
           "                     for older readers\n"
           "  -v, --verbose      show the diagnostic log (tool output, failure reasons)\n"
           "  -h, --help         show this help\n"
           "      --version      show the version\n"
           "\n"
           "Exit status: 0 every book finished or was skipped by choice, 1 a book failed\n"
           "or lost text to damage, 2 a usage error, 130 the conversion was stopped\n"
           "(Ctrl-C or SIGTERM).\n";
}
