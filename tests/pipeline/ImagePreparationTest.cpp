#include "pipeline/ImagePreparation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A small two-colour GIF of the given size.
void WriteGif(const fs::path& path, int width, int height)
{
    fs::create_directories(path.parent_path());
    gdImagePtr image = gdImageCreate(width, height);
    gdImageColorAllocate(image, 255, 255, 255);
    const int red = gdImageColorAllocate(image, 200, 0, 0);
    gdImageFilledRectangle(image, 0, 0, width / 2, height / 2, red);
    int size = 0;
    void* bytes = gdImageGifPtr(image, &size);
    WriteAll(path, std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)));
    gdFree(bytes);
    gdImageDestroy(image);
}

struct Picture {
    std::string format;
    int width = 0, height = 0;
};

Picture ReadPicture(const fs::path& path)
{
    std::string bytes = ReadAll(path);
    Picture picture;
    gdImagePtr image = nullptr;
    if (bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) {
        picture.format = "jpeg";
        image = gdImageCreateFromJpegPtr(static_cast<int>(bytes.size()), bytes.data());
    } else if (bytes.compare(0, 4, "\x89PNG") == 0) {
        picture.format = "png";
        image = gdImageCreateFromPngPtr(static_cast<int>(bytes.size()), bytes.data());
    }
    if (image) {
        picture.width = gdImageSX(image);
        picture.height = gdImageSY(image);
        gdImageDestroy(image);
    }
    return picture;
}

class ImagePreparationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("paginor-images-" + std::to_string(::getpid())) / "html";
        fs::remove_all(folder.parent_path());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder.parent_path()); }

    fs::path folder;
};

TEST_F(ImagePreparationTest, RewritesOnlyQuotedGifReferences)
{
    struct Case { std::string name, document, want; };
    for (const auto& c : std::vector<Case>{
             {"no reference, line ends kept", "<p>a</p>\r\n<p>b</p>\n", "<p>a</p>\r\n<p>b</p>\n"},
             {"png and mixed-case Gif stay", "<img src=\"a.png\"><img src=\"a.Gif\">",
              "<img src=\"a.png\"><img src=\"a.Gif\">"},
             {"upper-case GIF in a folder", "<img src=\"images/Cover.GIF\" alt=\"c\">",
              "<img src=\"images/__Cover.jpg\" alt=\"c\">"},
             {"no folder", "<img src=\"pic.gif\">", "<img src=\"__pic.jpg\">"},
             {"gif in the middle", "<img src=\"a.gif.png\">", "<img src=\"__a.jpg.png\">"},
             {"twice", "<img src=\"p.gif\"/><img src=\"p.gif\"/>", "<img src=\"__p.jpg\"/><img src=\"__p.jpg\"/>"},
             {"single quotes and blanks not found", "<img src='p.gif'><img src = \"p.gif\">",
              "<img src='p.gif'><img src = \"p.gif\">"},
             {"unclosed at the end", "<img src=\"p.gif\"><img src=\"q.gif", "<img src=\"__p.jpg\"><img src=\"q.gif"},
             {"not UTF-8", "<img src=\"\xff\xfe.gif\">", "<img src=\"\xff\xfe.gif\">"},
             {"outside the folder", "<img src=\"../up.gif\"><img src=\"/etc/x.gif\"><img src=\"a/../../b.gif\">",
              "<img src=\"../up.gif\"><img src=\"/etc/x.gif\"><img src=\"a/../../b.gif\">"},
             {"backslash folder", "<img src=\"img\\p.gif\">", "<img src=\"img/__p.jpg\">"},
             {"after a non-gif reference", "<a src=\"x\">src=\"y.gif\"", "<a src=\"x\">src=\"__y.jpg\""}}) {
        const fs::path html = folder / "book.html";
        WriteAll(html, c.document);
        const std::string prepared = PrepareImages(html.string());
        EXPECT_EQ(prepared, (folder / "new_book.html").string());
        EXPECT_EQ(ReadAll(prepared), c.want) << c.name;
        EXPECT_EQ(ReadAll(html), c.document) << c.name;
    }
}

TEST_F(ImagePreparationTest, MakesCopiesWithTheEncoderOfTheirName)
{
    WriteGif(folder / "images" / "Cover.GIF", 30, 20);     // found under its own spelling
    WriteGif(folder / "pic.gif", 8, 6);
    WriteGif(folder / "a.gif.png", 5, 4);                  // GIF bytes behind a .png name
    WriteGif(folder / "img" / "b.gif", 7, 7);
    WriteAll(folder / "book.html",
             "<img src=\"images/Cover.GIF\"><img src=\"pic.gif\"><img src=\"pic.gif\">"
             "<img src=\"a.gif.png\"><img src=\"img\\b.gif\"><img src=\"missing.gif\">");
    PrepareImages((folder / "book.html").string());

    struct Case { fs::path copy; std::string format; int width, height; };
    for (const auto& c : std::vector<Case>{
             {folder / "images" / "__Cover.jpg", "jpeg", 30, 20},
             {folder / "__pic.jpg", "jpeg", 8, 6},
             {folder / "__a.jpg.png", "png", 5, 4},
             {folder / "img" / "__b.jpg", "jpeg", 7, 7}}) {
        const Picture picture = ReadPicture(c.copy);
        EXPECT_EQ(picture.format, c.format) << c.copy;
        EXPECT_EQ(picture.width, c.width) << c.copy;
        EXPECT_EQ(picture.height, c.height) << c.copy;
    }
    EXPECT_FALSE(fs::exists(folder / "__missing.jpg"));
    EXPECT_EQ(ReadAll(folder / "new_book.html"),
              "<img src=\"images/__Cover.jpg\"><img src=\"__pic.jpg\"><img src=\"__pic.jpg\">"
              "<img src=\"__a.jpg.png\"><img src=\"img/__b.jpg\"><img src=\"__missing.jpg\">");
}

TEST_F(ImagePreparationTest, CopyThatCannotBeWrittenFailsWithItsReason)
{
    WriteGif(folder / "pic.gif", 8, 6);
    fs::create_directory(folder / "__pic.jpg");     // in the way for every user
    WriteAll(folder / "book.html", "<img src=\"pic.gif\">");
    std::string failure;
    PrepareImages((folder / "book.html").string(), &failure);
    EXPECT_EQ(failure, "cannot write '" + (folder / "__pic.jpg").string() + "': Is a directory");
    EXPECT_FALSE(fs::exists(folder / "new_book.html"));
}

TEST_F(ImagePreparationTest, ReferenceOutsideTheFolderMakesNoCopyThere)
{
    WriteGif(folder.parent_path() / "up.gif", 4, 4);
    WriteAll(folder / "book.html", "<img src=\"../up.gif\">");
    PrepareImages((folder / "book.html").string());
    EXPECT_FALSE(fs::exists(folder.parent_path() / "__up.jpg"));
    EXPECT_EQ(ReadAll(folder / "new_book.html"), "<img src=\"../up.gif\">");
}

TEST_F(ImagePreparationTest, UnreadableDocumentWritesNothing)
{
    const std::string prepared = PrepareImages((folder / "absent.html").string());
    EXPECT_EQ(prepared, (folder / "new_absent.html").string());
    EXPECT_FALSE(fs::exists(prepared));
}

TEST(ConvertedName, Cases)
{
    struct Case { std::string reference, want; };
    for (const auto& c : std::vector<Case>{
             {"pic.gif", "__pic.gif"},
             {"images/Cover.gif", "images/__Cover.gif"},
             {"a\\b\\c.gif", "a\\b/__c.gif"},
             {"a/b\\c.gif", "a/b/__c.gif"},
             {"dir/", "__"},
             {"a/b/", "a/__"},
             {"ünï/çödé.gif", "ünï/__çödé.gif"},
             {"\xff/x.gif", "\xff/x.gif"}}) {
        EXPECT_EQ(ConvertedName(c.reference), c.want) << c.reference;
    }
}

} // namespace
