// Writes the hand-made books that show how a book reads into a folder, for
// the checks that run on files: arabic-lighthouse.mobi (right to left) and
// vertical-lighthouse.mobi (vertical lines); with --bench, the benchmark's
// book of a thousand small-caps spans instead (small-caps.mobi).
// Usage: write-hand-made-books [--bench] FOLDER

#include "tests/tools/HandMadeBooks.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    using Books = std::vector<std::pair<std::string, handmade::HandMadeBook>>;
    const bool bench = argc == 3 && std::string(argv[1]) == "--bench";
    if (argc != 2 && !bench) {
        std::fprintf(stderr, "usage: write-hand-made-books [--bench] FOLDER\n");
        return 2;
    }
    const std::string folder = argv[argc - 1];
    const Books books = bench ? Books{{"small-caps.mobi", handmade::SmallCapsBook()}}
                              : Books{{"arabic-lighthouse.mobi", handmade::ArabicBook()},
                                      {"vertical-lighthouse.mobi", handmade::VerticalBook()}};
    for (const auto& [name, book] : books) {
        const std::string path = folder + "/" + name;
        const std::string bytes = handmade::MakeMobi(book);
        std::ofstream file(path, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) {
            std::fprintf(stderr, "write-hand-made-books: cannot write '%s'\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
