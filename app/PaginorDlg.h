#pragma once
// The main window: the source file list, where the EPUBs go, the convert
// and stop commands with the engine's reports, the skinned background and
// the advertisement panel. It owns the engine for its whole life. Every
// command is in reach of the keyboard (Tab order, mnemonics, Enter and
// Space on a focused button, Delete, Ctrl+O, F1; on a row Enter, F2 and
// the menu key). After a batch the line under the list says what it came
// to; a row opens its EPUB, or says why it failed.

#include "app/BatchProgress.h"
#include "app/BatchSummary.h"
#include "app/UserPrompts.h"
#include "engine/ZazoVaviEng.h"

#include <QDialog>
#include <QIcon>
#include <QPixmap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class CAdsDialog;
class CMyListCtrl;
class COptions;
class CSummaryBar;
class CxSkinButton;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;

class CPaginorDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId {
        StopButton = 1000,
        ConvertAllButton = 1001,
        AddFilesButton = 1002,
        RemoveSelectedButton = 1003,
        FileList = 1006,
        BrowseButton = 1008,
        RemoveAllButton = 1011,
        OutputFolderEdit = 1017,
        SaveBesideRadio = 1026,
        CustomizeRadio = 1027,
        ConvertSelectedButton = 1028,
        AddFolderButton = 1029,
        HelpButton = 1030,
        ProgressBar = 1031,
        OutputFolderLabel = 1033,
        HomeLink = 1036,
        AdsPlaceholder = 1038,
    };

    // Without an engine the window makes its own ZazoVaviEng; without
    // prompts it uses the desktop's boxes and dialogs.
    explicit CPaginorDlg(std::unique_ptr<ZazoVaviEng> engine = nullptr,
                         std::shared_ptr<CUserPrompts> prompts = nullptr, QWidget* parent = nullptr);
    ~CPaginorDlg() override;

    void OnAddFiles();
    void OnAddFolder();
    void OnRemoveSelected();
    void OnRemoveAll();
    void OnConvertAll();
    void OnConvertSelected();
    void OnStop();
    void OnBrowse();
    void OnSaveBesideSource();
    void OnCustomize();
    void OnHelp();
    void OnHelpButton();     // the Help button's menu: Help and "About Paginor"
    // SIGTERM, SIGINT or SIGHUP: stops a batch without any question (an
    // existing EPUB is kept), closes open boxes and ends the window; the
    // destructor then waits for the worker, which cleans up.
    void EndOnSignal();
    void OnAbout();
    // Asks how many books convert side by side ("Books at once").
    void OnBooksAtOnce();
    // Ask how long and how much memory each tool may take ("Time limit", "Memory limit").
    void OnTimeLimit();
    void OnMemoryLimit();
    // "EPUB version": the books of the next batch become EPUB 3, or EPUB 2 for older readers.
    void SetEpubVersion(EpubVersion version);
    QMenu* EpubVersionMenu() const { return epubVersionMenu; }

    // Adds one row, or says "'name' is already added." for a row of the same name and folder.
    void AddSource(const QString& fullPath, const QString& fileName);
    // Books and folders, each as "Add File(s)" or "Add Folder" adds it;
    // books already in the list are named together in one box.
    void AddBooksFrom(const QStringList& paths);
    // A folder's own MOBI books (not its subfolders'), as "Add Folder" adds them.
    void AddFolderBooks(const QString& folder);
    // Files and folders dropped onto the list: a folder as "Add Folder" adds
    // it, a MOBI book as "Add File(s)" does; other files are left out, and
    // the line under the list says so. During a batch the books go to the
    // end of the list for the next batch.
    void AddDroppedPaths(const QStringList& paths);
    void LayoutControls(int clientWidth, int clientHeight);

    // A row's commands: its EPUB opened or shown in its folder (finished or
    // kept rows), why it failed or was skipped, and the batch's folder.
    void OpenRowEpub(int row);
    void ShowRowInFolder(int row);
    void ShowWhy(int row);
    void OpenOutputFolder();
    void ShowFailedOnly(bool on);
    // The row's context menu (row -1: none), owned by the caller.
    QMenu* RowMenu(int row);

    bool IsConvertingMode() const { return converting; }
    QString OutputFolderText() const { return outputFolderText; }
    const CBatchProgress& Progress() const { return progress; }
    CSummaryBar* SummaryBar() const { return summaryBar; }
    QString BooksFolder() const { return booksFolder; }
    QMenu* HelpMenu() const { return helpMenu; }
    ZazoVaviEng& Engine() { return *engine; }
    CMyListCtrl* List() const { return list; }
    CAdsDialog* AdsPanel() const { return adsPanel; }
    QWidget* Control(int id) const;

    // Enter and Escape never end the window; closing does.
    void accept() override {}
    void reject() override {}

signals:
    // After the window has handled one engine report, on the window's thread.
    void EngineEventHandled(int event, int index, int value);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static int32_t EngineCallbackProc(std::intptr_t context, int32_t event, int32_t index, int32_t value);
    int32_t OnEngineEvent(int32_t event, int32_t index, int32_t value);
    void OnItemState(int32_t index, int32_t value);
    void MarkWaitingForAnswer(int32_t index);
    void EndPauseAfterLastJob();
    void SwitchMode(bool toConverting);
    void ShowProgress();
    void ShowSteps();     // each converting row: its step and the time in it
    void FollowRow(int row);
    void OnListScrolled();
    int BatchRow(int32_t index) const;     // -1 outside the batch
    bool EngineBusy() const;
    bool OutputFolderExists() const;
    bool DestinationsWritable(const std::vector<int>& rows);
    std::vector<int> TargetRows() const;     // checked rows, else highlighted ones
    QString RowPath(int row) const;
    void StartBatch(const std::vector<int>& rows, QWidget* button);
    void StartEngine();
    void AppendSource(const QString& fullPath, const QString& fileName, QStringList& duplicates);
    void AppendFolderBooks(const QString& folder, QStringList& duplicates);
    void ReportDuplicates(const QStringList& names);
    void ShowUserError(const QString& text);
    void TakeOverOutputFolder();
    bool AnswerOverwrite(int32_t index);
    int32_t AnswerOutputFault(int32_t index);
    bool AskToStop(const QString& question);     // new books wait while it is asked
    void EndBatch(int32_t runState);             // the summary, once the engine has ended the run
    bool CreateMissingOutputFolder();
    void OpenPath(const QString& path);
    void SetBooksFolder(const QString& folder);
    void CreateControls();
    void SkinButtons();

    std::unique_ptr<ZazoVaviEng> engine;
    std::shared_ptr<CUserPrompts> prompts;
    std::unique_ptr<COptions> options;
    QString outputFolderText;
    std::vector<int32_t> batchRows;       // job index to list row, filled before Start
    CBatchProgress progress;
    CBatchSummary summary;
    QString batchFolder;                  // what "Open output folder" opens after a batch
    bool placedOnScreen = false;          // the first show has fitted the frame
    std::set<int32_t> declinedJobs;       // replacements answered No: their "Stopped" is a skip
    std::optional<bool> replaceRest;      // "Yes to All" or "No to All" of the running batch
    std::mutex questionLock;              // one replace question at a time, whichever worker asks
    std::atomic<bool> pauseBeforeIdle{false};
    QWidget* startedBy = nullptr;         // the convert button of the running batch
    int followedRow = -1;                 // the newest running row, kept in view
    bool following = true;                // false once the user scrolls it out of view
    bool scrollingToRow = false;
    QString booksFolder;                  // where "Add File(s)" and "Add Folder" open
    bool converting = false;
    std::atomic<bool> tearingDown{false};
    QIcon icon;

    QPixmap headerPicture, rulePicture, columnPicture, bodyPicture, panelPicture, wholePicture;

    CxSkinButton* addFiles = nullptr;
    CxSkinButton* removeSelected = nullptr;
    CxSkinButton* removeAll = nullptr;
    CxSkinButton* addFolder = nullptr;
    CxSkinButton* help = nullptr;
    QMenu* helpMenu = nullptr;
    QMenu* epubVersionMenu = nullptr;       // on the window's context menu
    CMyListCtrl* list = nullptr;
    QRadioButton* saveBeside = nullptr;
    QRadioButton* customize = nullptr;
    QProgressBar* bar = nullptr;
    CxSkinButton* convertAll = nullptr;
    CxSkinButton* convertSelected = nullptr;
    QPushButton* browse = nullptr;
    QLabel* outputLabel = nullptr;
    CxSkinButton* stop = nullptr;
    QLabel* link = nullptr;
    QLineEdit* outputEdit = nullptr;
    QFrame* placeholder = nullptr;
    CAdsDialog* adsPanel = nullptr;
    CSummaryBar* summaryBar = nullptr;
};
