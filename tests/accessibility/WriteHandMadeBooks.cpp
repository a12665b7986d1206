// Writes the hand-made books that show how a book reads into a folder, for
// the checks that run on files: arabic-lighthouse.mobi (right to left) and
// vertical-lighthouse.mobi (vertical lines).
// Usage: write-hand-made-books FOLDER

#include "tests/tools/HandMadeBooks.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-hand-made-books FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const auto& [name, book] : {std::pair{"arabic-lighthouse.mobi", handmade::ArabicBook()},
                                     std::pair{"vertical-lighthouse.mobi", handmade::VerticalBook()}}) {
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
