// Kindle and PalmDOC books in the window: "Add Folder" takes them by their
// names, a drop also by their Palm database type, and the real engine and
// tools convert each to <stem>.epub or refuse it with the reason; a book
// that lost text to damage says so in its row.
#include "AppTestSupport.h"

#include "app/MyListCtrl.h"
#include "engine/ProcessRunner.h"
#include "epub/TemplateFiles.h"
#include "tests/tools/DamagedBooks.h"

#include <QLineEdit>

#include <cmath>

TEST_F(WindowTest, KindleBooksAreAddedByNameOrTypeAndConvert)
{
    const QString data = folder.filePath("data");
    QDir().mkpath(data);
    qputenv("XDG_DATA_HOME", data.toUtf8());
    SetCoreFolder(std::string(PAGINOR_BUILD_DIR) + "/core");
    SetTemplateFolder(std::string(PAGINOR_BUILD_DIR) + "/core/Template");
    const QString corpus = QStringLiteral(PAGINOR_CORPUS_DIR);
    const QString shelf = folder.filePath("shelf");
    QDir().mkpath(shelf);
    for (const auto& [source, name] : std::vector<std::pair<QString, QString>>{
             {"sample-ncx.mobi", "harbour.azw3"},
             {"harbour-guide.mobi", "Guide.AZW"},
             {"field-notes.mobi", "notes.prc"},
             {"sample-encrypted.mobi", "locked.azw3"},
             {"picture-book.mobi", "unnamed.book"}})     // a folder takes books by their names only
        ASSERT_TRUE(QFile::copy(corpus + "/" + source, shelf + "/" + name));
    MakeFile("shelf/readme.txt");
    const QString byType = folder.filePath("by-type.book");
    ASSERT_TRUE(QFile::copy(corpus + "/sample-ncx.mobi", byType));
    const QString letter = MakeFile("letter.txt", 200);
    // Only the first of its text records can be read.
    QFile pictureBook(corpus + "/picture-book.mobi");
    ASSERT_TRUE(pictureBook.open(QIODevice::ReadOnly));
    PalmDatabase lost = damagedbooks::Split(pictureBook.readAll().toStdString());
    ASSERT_FALSE(lost.records.empty());
    const TextHeader header = ReadTextHeader(lost.records[0]);
    const std::size_t kept = damagedbooks::RecordText(lost.records[1], header).size();
    for (std::size_t record = 2; record <= header.recordCount; ++record)
        lost.records[record] = std::string("\x80\x10", 2) + lost.records[record].substr(2);
    const QString lostBook = folder.filePath("lost.mobi");
    QFile lostFile(lostBook);
    ASSERT_TRUE(lostFile.open(QIODevice::WriteOnly));
    const std::string lostBytes = JoinPalmDatabase(lost);
    lostFile.write(lostBytes.data(), static_cast<qint64>(lostBytes.size()));
    lostFile.close();
    // What did not decode, measured record by record, of the text the records hold.
    const double lostShare = static_cast<double>(header.textLength - kept) / header.textLength;
    const QString loss = QStringLiteral("%1 % of the text was lost: the book is damaged").arg(std::lround(lostShare * 100));

    window = std::make_unique<CPaginorDlg>(std::make_unique<ZazoVaviEng>(), prompts);
    window->show();
    CMyListCtrl& list = *window->List();
    prompts->folder = shelf;
    window->OnAddFolder();
    window->AddDroppedPaths({byType, letter, lostBook});
    EXPECT_EQ(Column(list, CMyListCtrl::FileColumn),
              QStringList({"Guide.AZW", "harbour.azw3", "locked.azw3", "notes.prc", "by-type.book", "lost.mobi"}));

    const QString out = folder.filePath("out");
    QDir().mkpath(out);
    static_cast<QLineEdit*>(window->Control(CPaginorDlg::OutputFolderEdit))->setText(out);
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return !window->Engine().IsWorkerRunning() && !window->IsConvertingMode(); }));
    EXPECT_EQ(Column(list, CMyListCtrl::StatusColumn),
              QStringList({"Finished", "Finished", "Failed: protected by DRM", "Finished", "Finished",
                           "Finished (" + loss + ")"}));
    EXPECT_EQ(list.item(5, CMyListCtrl::StatusColumn)->toolTip(), loss);
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
              QStringList({"Guide.epub", "by-type.epub", "harbour.epub", "lost.epub", "notes.epub"}));
    // The letter dropped with the books is named: it is no book.
    EXPECT_EQ(prompts->messages, std::vector<QString>{"'letter.txt' is not a MOBI book."});

    window.reset();
    SetCoreFolder({});
    SetTemplateFolder({});
    qunsetenv("XDG_DATA_HOME");
}
