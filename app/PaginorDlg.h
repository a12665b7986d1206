#pragma once
// The Qt main window: a view of the window's logic (app/logic/). It lays
// out its controls and paints the skinned background, shows the logic's
// rows, modes, bar and summary, hands the user's commands to the logic and
// the engine's reports to its own thread. It owns the engine and the logic
// for its whole life. Every command is in reach of the keyboard (Tab order,
// mnemonics, Enter and Space on a focused button, Delete, Ctrl+O, F1; on a
// row Enter, F2 and the menu key; Home and End in the list).

#include "app/UserPrompts.h"
#include "app/logic/PaginorWindow.h"
#include "app/logic/WindowThread.h"
#include "app/logic/WindowView.h"
#include "pipeline/ZazoVaviEng.h"

#include <QDialog>
#include <QIcon>
#include <QPixmap>

#include <cstdint>
#include <memory>
#include <vector>

class CAdsDialog;
class CMyListCtrl;
class CPromptsAdapter;
class CSummaryBar;
class CxSkinButton;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class SettingsStore;

class CPaginorDlg : public QDialog, private WindowView, private WindowThread {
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

    void OnAddFiles() { logic->AddFiles(); }
    void OnAddFolder() { logic->AddFolder(); }
    void OnRemoveSelected() { logic->RemoveSelected(); }
    void OnRemoveAll() { logic->RemoveAll(); }
    void OnConvertAll() { logic->ConvertAll(); }
    void OnConvertSelected() { logic->ConvertSelected(); }
    void OnStop() { logic->Stop(); }
    void OnBrowse() { logic->Browse(); }
    void OnSaveBesideSource();
    void OnCustomize();
    void OnHelp() { logic->Help(); }
    void OnHelpButton();     // the Help button's menu: Help and "About Paginor"
    // SIGTERM, SIGINT or SIGHUP: stops a batch without any question (an
    // existing EPUB is kept), closes open boxes and ends the window; the
    // destructor then waits for the worker, which cleans up.
    void EndOnSignal() { logic->EndOnSignal(); }
    void OnAbout();
    void OnBooksAtOnce() { logic->AskBooksAtOnce(); }
    void OnTimeLimit() { logic->AskTimeLimit(); }
    void OnMemoryLimit() { logic->AskMemoryLimit(); }
    // "EPUB version": the books of the next batch become EPUB 3, or EPUB 2 for older readers.
    void SetEpubVersion(EpubVersion version);
    QMenu* EpubVersionMenu() const { return epubVersionMenu; }

    // One book, as "Add File(s)" adds it; books and folders named on the
    // command line; a folder's own books; files and folders dropped onto
    // the list (during a batch they go to its end for the next batch).
    void AddSource(const QString& fullPath, const QString& fileName);
    void AddBooksFrom(const QStringList& paths);
    void AddFolderBooks(const QString& folder);
    void AddDroppedPaths(const QStringList& paths);
    void LayoutControls(int clientWidth, int clientHeight);

    // A row's commands, and the batch's folder.
    void OpenRowEpub(int row) { logic->OpenRowEpub(row); }
    void ShowRowInFolder(int row) { logic->ShowRowInFolder(row); }
    void ShowWhy(int row) { logic->ShowWhy(row); }
    void OpenOutputFolder() { logic->OpenOutputFolder(); }
    void ShowFailedOnly(bool on) { logic->ShowFailedOnly(on); }
    // The row's context menu (row -1: none), owned by the caller.
    QMenu* RowMenu(int row);

    bool IsConvertingMode() const { return logic->IsConverting(); }
    QString OutputFolderText() const { return QString::fromStdString(logic->Output().folder); }
    const BatchProgress& Progress() const { return logic->Batch().Progress(); }
    CSummaryBar* SummaryBar() const { return summaryBar; }
    QString BooksFolder() const { return QString::fromStdString(logic->BooksFolder()); }
    QMenu* HelpMenu() const { return helpMenu; }
    ZazoVaviEng& Engine() { return *engine; }
    PaginorWindow& Logic() { return *logic; }
    CMyListCtrl* List() const { return list; }
    CAdsDialog* AdsPanel() const { return adsPanel; }
    QWidget* Control(int id) const;

    // Enter and Escape never end the window; closing does.
    void accept() override {}
    void reject() override {}

signals:
    // After the window has handled one engine report, on the window's thread.
    void EngineEventHandled(int event, int index, int value);
    // The window has turned to converting mode, or back to idle.
    void ModeSwitched(bool converting);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // WindowView
    void RowsAppended(int first, int count) override;
    void RowsRemoved(const std::vector<int>& rows) override;
    void RowChanged(int row) override;
    std::vector<int> HighlightedRows() const override;
    int CurrentRow() const override;
    void MakeCurrent(int row) override;
    void ShowRows(int first, int last) override;
    void FollowRow(int row) override;
    void ShowOnlyRows(const std::vector<bool>& shown) override;
    void ModeChanged() override;
    void ProgressChanged() override;
    void SummaryChanged() override;
    std::string TypedOutputFolder() const override;
    void ShowOutputFolder(const std::string& folder) override;
    void CloseWindow() override;
    void ReportHandled(int32_t event, int32_t index, int32_t value) override;
    // WindowThread
    bool IsCurrent() const override;
    void Post(std::function<void()> work) override;
    void Run(std::function<void()> work) override;
    void PostAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

    void OnListScrolled();
    void ScrollToRow(int row);     // without ending the following of the running row
    void CreateControls();
    void SkinButtons();

    std::unique_ptr<ZazoVaviEng> engine;
    std::shared_ptr<CUserPrompts> prompts;
    std::unique_ptr<CPromptsAdapter> promptsAdapter;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<PaginorWindow> logic;
    bool placedOnScreen = false;          // the first show has fitted the frame
    bool converting = false;              // the mode the controls show
    int followedRow = -1;                 // the newest running row, kept in view
    bool following = true;                // false once the user scrolls it out of view
    bool scrollingToRow = false;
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
