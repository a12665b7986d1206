/*
 * Checks how a document's pictures are made ready: quoted GIF references are renamed in a copy of
 * the document, the copies they name are written through libgd, and pictures declaring too many
 * pixels are left out. The fixture's tests write a document and its pictures into a temporary
 * folder, call PrepareImages(), and read back the new document and the copies. The last two tests
 * need no folder and call DeclaredImageSize() and ConvertedName() directly. The debug log's sink
 * is shared by the whole process, so the test that sets it also has to reset it.
 */
#include "base/DebugLog.h"
#include "pipeline/ImageHeader.h"
#include "pipeline/ImagePreparation.h"
#include "tests/HostileBooks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing result shows up as a failed
// comparison.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces an existing file, which lets a loop reuse one name. Binary mode keeps "\r\n" as
// written, and the stream closes with its statement, so the bytes are on disk on return.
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
    // The first colour allocated in a palette image is its background, so the picture is white
    // without being filled.
    gdImageColorAllocate(image, 255, 255, 255);
    const int red = gdImageColorAllocate(image, 200, 0, 0);
    gdImageFilledRectangle(image, 0, 0, width / 2, height / 2, red);
    int size = 0;
    void* bytes = gdImageGifPtr(image, &size);
    // The buffer belongs to libgd: it is copied into the string first and then given back with
    // gdFree().
    WriteAll(path, std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)));
    gdFree(bytes);
    gdImageDestroy(image);
}

// An empty format means neither JPEG nor PNG; a size of 0 x 0 means the bytes could not be
// decoded.
struct Picture {
    std::string format;
    int width = 0, height = 0;
};

// Goes by the first bytes and not by the file's name, so a copy made with the wrong encoder is
// noticed. The picture is then decoded in full, which proves more than a good header.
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
        // The documents lie one level below the folder that is removed, so a test can put a file
        // outside "html" and still have it cleaned up.
        folder = fs::temp_directory_path() / ("paginor-images-" + std::to_string(::getpid())) / "html";
        fs::remove_all(folder.parent_path());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder.parent_path()); }

    fs::path folder;
};

TEST_F(ImagePreparationTest, RewritesOnlyQuotedGifReferences)
{
    // No picture exists in this test, so the names change whether or not there is anything to
    // copy. Both ".gif" and ".GIF" become ".jpg" wherever they stand in the name: "a.gif.png"
    // turns into "__a.jpg.png".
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
        // The source document stays as it was; the result goes into a file beside it with "new_"
        // before the name.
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

    // Each picture has a size of its own, so a copy made from the wrong source would show. The
    // name's last extension picks the encoder: "__a.jpg.png" has to be a PNG although its source
    // holds GIF bytes.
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
    // A missing picture gets no copy, but its reference is renamed like the others.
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
    // The reason is the path followed by the system's own text for the error.
    EXPECT_EQ(failure, "cannot write '" + (folder / "__pic.jpg").string() + "': Is a directory");
    // A copy that cannot be written leaves no new document, so nobody goes on with references to
    // pictures that were never made.
    EXPECT_FALSE(fs::exists(folder / "new_book.html"));
}

TEST_F(ImagePreparationTest, ReferenceOutsideTheFolderMakesNoCopyThere)
{
    // The picture has to exist: otherwise the missing copy would prove only that there was nothing
    // to read.
    WriteGif(folder.parent_path() / "up.gif", 4, 4);
    WriteAll(folder / "book.html", "<img src=\"../up.gif\">");
    PrepareImages((folder / "book.html").string());
    EXPECT_FALSE(fs::exists(folder.parent_path() / "__up.jpg"));
    EXPECT_EQ(ReadAll(folder / "new_book.html"), "<img src=\"../up.gif\">");
}

TEST_F(ImagePreparationTest, UnreadableDocumentWritesNothing)
{
    // The returned name is the same as after a success, so only the file's existence tells whether
    // a document was written.
    const std::string prepared = PrepareImages((folder / "absent.html").string());
    EXPECT_EQ(prepared, (folder / "new_absent.html").string());
    EXPECT_FALSE(fs::exists(prepared));
}

// A picture of a few hundred bytes that declares 46,000 x 46,000 pixels is
// left out, not decoded (2 GB in this process); the others still get their
// copies. The process's own high-water mark shows that nothing took 2 GB.
TEST_F(ImagePreparationTest, PictureDeclaringTooManyPixelsIsLeftOutUndecoded)
{
    WriteAll(folder / "giant.gif", hostile::GiantGif());
    WriteGif(folder / "small.gif", 8, 6);
    // A JPEG would go into the PDF, and into the EPUB, as it is: it is left out too.
    WriteAll(folder / "giant.jpg", hostile::GiantJpeg());
    // "__small.jpg" is both a reference of the document's own and the name of the copy made from
    // small.gif; it has to stay as it is. giant.jpg stands twice, and both references must be
    // emptied.
    WriteAll(folder / "book.html",
             "<img src=\"giant.gif\"><img src=\"small.gif\"><img src=\"giant.jpg\"><img src=\"__small.jpg\">"
             "<img src=\"giant.jpg\">");
    std::vector<std::string> log;
    // The sink holds a reference to the local log, so it is taken out again before any check can
    // end the test. The text arrives as a view and is copied to keep it.
    SetDebugLogSink([&log](std::string_view text) { log.emplace_back(text); });
    std::string failure;
    PrepareImages((folder / "book.html").string(), &failure);
    SetDebugLogSink({});

    // A picture left out for its size is no failure, unlike a copy that cannot be written.
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(fs::exists(folder / "__giant.jpg"));
    EXPECT_EQ(ReadPicture(folder / "__small.jpg").width, 8);
    // The two giants end differently: the GIF's reference is renamed though no copy exists, the
    // JPEG's becomes empty.
    EXPECT_EQ(ReadAll(folder / "new_book.html"), "<img src=\"__giant.jpg\"><img src=\"__small.jpg\"><img src=\"\">"
                                                "<img src=\"__small.jpg\"><img src=\"\">");
    const std::string said = "Image preparation: '" + (folder / "giant.gif").string() +
                             "' declares 46000 x 46000 pixels; it is left out\n";
    EXPECT_NE(std::find(log.begin(), log.end(), said), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Image preparation: 'giant.jpg' declares 50000 x 50000 pixels; it is left out\n"),
              log.end());
    rusage usage {};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    // The mark covers the whole life of the process, earlier tests included, so the limit leaves
    // room for them while staying well under the 2 GB of a decoded giant.
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024);     // kilobytes: less than 1 GB
}

// The size each format's header declares, read from pictures libgd writes.
TEST(DeclaredImageSize, EveryFormatTheCopiesAreMadeFrom)
{
    // Width and height differ, so a reader that swaps them fails. In the headers written by hand
    // below, 37 is 0x25 and 23 is 0x17.
    gdImagePtr image = gdImageCreate(37, 23);
    gdImageColorAllocate(image, 255, 255, 255);
    std::vector<std::pair<std::string, std::string>> pictures;
    const auto add = [&pictures](const std::string& format, const auto& write) {
        int size = 0;
        void* data = write(&size);
        pictures.emplace_back(format, std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)));
        gdFree(data);
    };
    add("gif", [&](int* size) { return gdImageGifPtr(image, size); });
    add("png", [&](int* size) { return gdImagePngPtr(image, size); });
    add("jpeg", [&](int* size) { return gdImageJpegPtr(image, size, 80); });
    // The interlace flag makes libgd write a progressive JPEG, whose frame header has another
    // marker. It is cleared again before the next format.
    gdImageInterlace(image, 1);
    add("progressive jpeg", [&](int* size) { return gdImageJpegPtr(image, size, 80); });
    gdImageInterlace(image, 0);
    add("bmp", [&](int* size) { return gdImageBmpPtr(image, size, 0); });
    // libgd writes WebP from true-colour images only, so the palette image cannot serve here.
    gdImagePtr trueColour = gdImageCreateTrueColor(37, 23);
    add("webp", [&](int* size) { return gdImageWebpPtrEx(trueColour, size, 80); });
    add("lossless webp", [&](int* size) { return gdImageWebpPtrEx(trueColour, size, gdWebpLossless); });
    gdImageDestroy(trueColour);
    gdImageDestroy(image);
    // A BMP stored top down says so with a negative height.
    std::string topDown = pictures[4].second;
    // The height is the four bytes at offset 22, after the 14-byte file header and 8 bytes of the
    // next one; -23 is 0xFFFFFFE9, lowest byte first. The BMP must stay the fifth picture added,
    // since it is fetched by its index.
    topDown.replace(22, 4, std::string("\xE9\xFF\xFF\xFF", 4));     // -23
    pictures.emplace_back("top-down bmp", topDown);
    // An extended WebP with its canvas size; big-endian TIFF.
    pictures.emplace_back("extended webp", std::string("RIFF\0\0\0\0WEBPVP8X\x0A\0\0\0\x10\0\0\0", 24) +
                                               std::string("\x24\0\0\x16\0\0", 6) + std::string(8, '\0'));
    // TIFF directories, both byte orders: width as a SHORT, height as a LONG.
    pictures.emplace_back("little-endian tiff", std::string("II*\0\x08\0\0\0\x02\0"
                                                            "\x00\x01\x03\0\x01\0\0\0\x25\0\0\0"
                                                            "\x01\x01\x04\0\x01\0\0\0\x17\0\0\0",
                                                            34));
    // A SHORT fills the first two of the four value bytes, here 00 25 00 00. Read as a LONG it
    // would give 2,424,832 instead of 37. The length is passed because the bytes contain zeros.
    pictures.emplace_back("big-endian tiff", std::string("MM\0*\0\0\0\x08\0\x02"
                                                         "\x01\x00\0\x03\0\0\0\x01\0\x25\0\0"
                                                         "\x01\x01\0\x04\0\0\0\x01\0\0\0\x17",
                                                         34));
    // All of them must give 37 x 23, however they store it. The extended WebP holds each side less
    // one: 0x24 is 36, for 37, and 0x16 is 22, for 23.
    for (const auto& [format, bytes] : pictures) {
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(DeclaredImageSize(bytes, width, height)) << format;
        EXPECT_EQ(width, 37u) << format;
        EXPECT_EQ(height, 23u) << format;
    }

    uint32_t width = 0, height = 0;
    // No size can be told from a signature cut short, from plain text, or from a JPEG whose scan
    // starts before any frame header.
    for (const std::string& unknown : {std::string("GIF8"), std::string("not a picture at all"),
                                       std::string("\xFF\xD8\xFF\xDA\0\x08 scan data first", 22)})
        EXPECT_FALSE(DeclaredImageSize(unknown, width, height)) << unknown;
}

// Only the prefix is added here; the extension stays. The last separator of either kind splits off
// the name and becomes "/", while earlier ones are kept: "a\b\c.gif" gives "a\b/__c.gif". A
// closing slash drops the last folder and leaves a bare "__". A reference that is not UTF-8 comes
// back unchanged.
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
