// "EPUB version" on the window's context menu: EPUB 3 unless the user
// chooses EPUB 2 for older readers; the choice is kept across restarts and
// counts from the next batch.

#include "tests/app/AppTestSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>

namespace {

// The menu's choices by their text without the mnemonics, and which one is checked.
std::vector<std::pair<QString, bool>> Choices(const QMenu& menu)
{
    std::vector<std::pair<QString, bool>> choices;
    for (const QAction* action : menu.actions())
        choices.emplace_back(QString(action->text()).remove(QLatin1Char('&')), action->isChecked());
    return choices;
}

QAction* ChoiceNamed(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (QString(action->text()).remove(QLatin1Char('&')) == text)
            return action;
    return nullptr;
}

} // namespace

TEST_F(WindowTest, EpubVersionIsChosenOnTheMenuAndKeptAcrossRestarts)
{
    OpenWindow();
    QMenu* menu = window->EpubVersionMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(QString(menu->title()).remove(QLatin1Char('&')), "EPUB version");
    EXPECT_TRUE(window->actions().contains(menu->menuAction()));     // on the window's context menu
    using Choices = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(::Choices(*menu), (Choices{{"EPUB 3 (recommended)", true}, {"EPUB 2 (older readers)", false}}));

    ChoiceNamed(*menu, QStringLiteral("EPUB 2 (older readers)"))->trigger();
    EXPECT_EQ(::Choices(*menu), (Choices{{"EPUB 3 (recommended)", false}, {"EPUB 2 (older readers)", true}}));
    DestroyWindow();
    EXPECT_EQ(QSettings(QStringLiteral("Quillmark"), QStringLiteral("paginor")).value(QStringLiteral("EpubVersion")).toInt(),
              2);

    // The next start shows the kept choice, and the batch converts with it.
    OpenWindow();
    EXPECT_EQ(::Choices(*window->EpubVersionMenu()),
              (Choices{{"EPUB 3 (recommended)", false}, {"EPUB 2 (older readers)", true}}));
    window->AddSource(MakeFile(QStringLiteral("books/a.mobi")), QStringLiteral("a.mobi"));
    static_cast<QLineEdit*>(window->Control(CPaginorDlg::OutputFolderEdit))->setText(OutFolder());
    window->OnConvertAll();
    ASSERT_TRUE(WaitFor([&] { return !engine->IsWorkerRunning() && !window->IsConvertingMode(); }));
    EXPECT_EQ(engine->Converted().size(), 1u);
    EXPECT_EQ(engine->epubVersion, EpubVersion::Epub2);

    // Back to EPUB 3; a value the program never writes counts as EPUB 3.
    ChoiceNamed(*window->EpubVersionMenu(), QStringLiteral("EPUB 3 (recommended)"))->trigger();
    DestroyWindow();
    QSettings store(QStringLiteral("Quillmark"), QStringLiteral("paginor"));
    EXPECT_EQ(store.value(QStringLiteral("EpubVersion")).toInt(), 3);
    store.setValue(QStringLiteral("EpubVersion"), 7);
    store.sync();
    OpenWindow();
    EXPECT_EQ(::Choices(*window->EpubVersionMenu()),
              (Choices{{"EPUB 3 (recommended)", true}, {"EPUB 2 (older readers)", false}}));
}
