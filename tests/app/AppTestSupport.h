#pragma once
// What the window's tests share: prompts answered by the test, an engine
// whose conversions the test holds and releases, and a window fixture.

#include "app/MyListCtrl.h"
#include "app/PaginorDlg.h"
#include "app/UserPrompts.h"
#include "pipeline/ZazoVaviEng.h"
#include "base/PathUtils.h"
#include "tests/ProcessWatch.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Records every box; Yes/No questions take their answers from a queue (No when empty).
class ScriptedPrompts : public CUserPrompts {
public:
    void ShowMessage(QWidget*, const QString& text) override
    {
        messages.push_back(text);
        if (onBox)
            onBox(text);
    }
    void ShowError(QWidget*, const QString& text) override { errors.push_back(text); }
    // The replace question: answers from replaceAnswers, else Yes or No from answers.
    ReplaceAnswer AskReplace(QWidget* owner, const QString& text, bool offerAll) override
    {
        replaceOffers.push_back(offerAll);
        if (replaceAnswers.empty())
            return AskYesNo(owner, text) ? ReplaceYes : ReplaceNo;
        questions.push_back(text);
        const ReplaceAnswer answer = replaceAnswers.front();
        replaceAnswers.pop_front();
        return answer;
    }
    bool AskYesNo(QWidget*, const QString& text) override
    {
        questions.push_back(text);
        if (onBox)
            onBox(text);
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QStringList ChooseFiles(QWidget*, const QString& title, const QString& filter,
                            const QString& startFolder) override
    {
        dialogTitles.push_back(title);
        startFolders.push_back(startFolder);
        lastFilter = filter;
        return files;
    }
    QString ChooseFolder(QWidget*, const QString& title, const QString& startFolder) override
    {
        dialogTitles.push_back(title);
        startFolders.push_back(startFolder);
        return folder;
    }
    // Fails at once, as with no web browser, when noBrowser is set.
    void OpenAddress(const QString& address, std::function<void()> onFailure) override
    {
        opened.push_back(address);
        if (noBrowser)
            onFailure();
    }
    // Hands the path to the desktop's handler of files (a test may take it);
    // fails at once, as with no program for it, when noOpener is set.
    void OpenPath(const QString& path, std::function<void()> onFailure) override
    {
        if (noOpener) {
            onFailure();
            return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    std::optional<int> AskNumber(QWidget*, const QString& text, int, int, int) override
    {
        questions.push_back(text);
        return number;
    }
    // Answers from faultAnswers; "Stop" when empty.
    OutputFaultAnswer AskOutputFault(QWidget*, const QString& text) override
    {
        questions.push_back(text);
        if (onBox)
            onBox(text);
        if (faultAnswers.empty())
            return FaultStop;
        const OutputFaultAnswer answer = faultAnswers.front();
        faultAnswers.pop_front();
        return answer;
    }
    void ShowDetails(QWidget*, const QString& heading, const QString& text) override
    {
        details.push_back(heading + "\n" + text);
    }

    std::vector<QString> messages, errors, questions, dialogTitles, startFolders, opened, details;
    bool noBrowser = false;
    bool noOpener = false;
    std::deque<bool> answers;
    std::deque<ReplaceAnswer> replaceAnswers;
    std::deque<OutputFaultAnswer> faultAnswers;
    std::vector<bool> replaceOffers;      // whether each replace question offered "to All"
    QStringList files;            // what "Select Files" returns
    QString folder;               // what "Select a folder" returns
    QString lastFilter;
    std::optional<int> number;    // what "Books at once" is answered
    std::function<void(const QString&)> onBox;    // sees the window as the box opens
};

// Converts in six progress advances like the pipeline (the last takes the
// remainder of the step) and, when asked, writes a small file at the
// destination; a held job waits for Release (or for a stop, unless it
// ignores stops while held).
class TestEngine : public ZazoVaviEng {
public:
    ~TestEngine() override { StopAndWait(); }

    bool Convert(BookRun& book) override
    {
        {
            std::lock_guard guard(mutex);
            converted.push_back(book.sourcePath);
        }
        for (int advance = 0; advance < kBookAdvances; ++advance) {
            WaitWhileHeld(book.index);
            if (runState != Converting)
                return false;
            Advance(book);
        }
        if (failing.count(FileNamePart(book.sourcePath)) != 0) {
            const FailureReason reason = PlainReason(failureText);
            book.failure = reason.text;
            book.failureSummary = reason.summary;
            return false;
        }
        // A full output disk is met as the pipeline meets it: asked about, given up, or tried again.
        const std::string folder = FolderPart(book.destinationPath);
        for (;;) {
            if (OutputGivenUp(book, folder))
                return false;
            if (!diskFull)
                break;
            if (!RetryOutput(book, folder, "No space left on device"))
                return false;
        }
        if (++written == fillAfter)
            diskFull = true;
        if (writeDestinations) {
            QFile file(QString::fromStdString(book.destinationPath));
            return file.open(QIODevice::WriteOnly) && file.write("new") == 3;
        }
        return true;
    }

    void Hold(int32_t index, bool ignoreStop = false)
    {
        std::lock_guard guard(mutex);
        heldIndex = index;
        ignoreStopWhileHeld = ignoreStop;
    }
    void HoldEvery()
    {
        std::lock_guard guard(mutex);
        holdEvery = true;
    }
    void Release()
    {
        std::lock_guard guard(mutex);
        heldIndex = -1;
        holdEvery = false;
        released.notify_all();
    }
    bool IsWaitingHeld() const { return waitingHeld; }
    std::vector<std::string> Converted() const
    {
        std::lock_guard guard(mutex);
        return converted;
    }

    std::set<std::string> failing;    // file names whose conversion fails
    std::string failureText;          // and why; empty: no reason given
    std::atomic<bool> writeDestinations{false};
    std::atomic<bool> diskFull{false};     // the output folder refuses every EPUB
    std::atomic<int> fillAfter{-1};        // the disk is full once this many books are written

private:
    void WaitWhileHeld(int32_t index)
    {
        std::unique_lock guard(mutex);
        while ((heldIndex == index || holdEvery) && (ignoreStopWhileHeld || runState == Converting)) {
            waitingHeld = true;
            released.wait_for(guard, std::chrono::milliseconds(10));
        }
        waitingHeld = false;
    }

    mutable std::mutex mutex;
    std::condition_variable released;
    std::vector<std::string> converted;
    std::atomic<int> written{0};
    int32_t heldIndex = -1;
    bool holdEvery = false;
    bool ignoreStopWhileHeld = false;
    std::atomic<bool> waitingHeld{false};
};

inline void ClearSettings()
{
    QSettings store(QStringLiteral("Quillmark"), QStringLiteral("paginor"));
    store.clear();
    // No advertisement checks unless a test asks for them.
    store.setValue(QStringLiteral("AdsHost"), QString());
    // One book at a time unless a test asks for more: most look at the order of the reports.
    store.setValue(QStringLiteral("BooksAtOnce"), 1);
    store.sync();
}

// The texts of one column, row by row.
inline QStringList Column(const CMyListCtrl& list, int column)
{
    QStringList texts;
    for (int row = 0; row < list.rowCount(); ++row)
        texts << list.Text(row, column);
    return texts;
}

// Waits for the condition while the event loop runs; the limit is only for a hang.
inline bool WaitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, static_cast<int>(std::chrono::milliseconds(processwatch::kHangLimit).count()));
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearSettings();
        ASSERT_TRUE(folder.isValid());
    }

    void TearDown() override { DestroyWindow(); }

    // Destroys the window (and its engine) as the end of a run does.
    void DestroyWindow()
    {
        if (engine)
            engine->Release();
        engine = nullptr;
        window.reset();
    }

    CPaginorDlg& OpenWindow()
    {
        auto ownEngine = std::make_unique<TestEngine>();
        engine = ownEngine.get();
        window = std::make_unique<CPaginorDlg>(std::move(ownEngine), prompts);
        window->show();
        return *window;
    }

    // A file of the given size under the test's folder; returns its full path.
    QString MakeFile(const QString& relativePath, qint64 bytes = 10)
    {
        const QString path = folder.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.resize(bytes);
        return path;
    }

    QString OutFolder()
    {
        const QString path = folder.filePath(QStringLiteral("out"));
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir folder;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    TestEngine* engine = nullptr;
    std::unique_ptr<CPaginorDlg> window;
};
