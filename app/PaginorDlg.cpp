#include "app/PaginorDlg.h"

#include "app/AboutDlg.h"
#include "app/AdsDialog.h"
#include "app/Artwork.h"
#include "app/MyListCtrl.h"
#include "app/Options.h"
#include "app/SkinButton.h"
#include "app/UserPrompts.h"
#include "pipeline/DebugLog.h"
#include "pipeline/PathUtils.h"
#include "pipeline/UserMessage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

const int kMinimumWidth = 850;
const int kMinimumHeight = 650;
const int kLayoutWidth = 800;      // a smaller client area is laid out as this
const int kLayoutHeight = 600;
const auto kPauseAfterLastJob = std::chrono::milliseconds(500);

// Dialog units of the window's template, at 1.5 and 1.625 pixels per unit.
QRect Units(int x, int y, int width, int height)
{
    return QRect(static_cast<int>(std::lround(x * 1.5)), static_cast<int>(std::lround(y * 1.625)),
                 static_cast<int>(std::lround(width * 1.5)), static_cast<int>(std::lround(height * 1.625)));
}

// A leading "~" is the home folder.
QString ExpandHome(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

const char* EngineStateText(int32_t state)
{
    switch (state) {
    case Converting: return "started...";
    case StopRequested: return "pausing...";
    case Stopped: return "stopped...";
    case Finished: return "finished...";
    case Failed: return "failed...";
    case Processing: return "processing...";
    default: return "";
    }
}

} // namespace

CPaginorDlg::CPaginorDlg(std::unique_ptr<ZazoVaviEng> ownEngine, std::shared_ptr<CUserPrompts> ownPrompts,
                         QWidget* parent)
    : QDialog(parent)
    , engine(ownEngine ? std::move(ownEngine) : std::make_unique<ZazoVaviEng>())
    , prompts(ownPrompts ? std::move(ownPrompts) : std::make_shared<CDesktopPrompts>())
    , icon(WindowIcon())
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    QPalette panel = palette();
    panel.setColor(QPalette::Window, kPanelColour);
    setPalette(panel);
    // The template's font: "MS Shell Dlg" 8 point is 11 pixels high.
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    resize(Units(0, 0, 551, 413).size());
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    CreateControls();

    // Tab goes from control to control in reading order; the list is one stop.
    QWidget* previous = nullptr;
    for (QWidget* control : std::initializer_list<QWidget*>{addFiles, addFolder, removeSelected, removeAll, help,
                                                             list, saveBeside, customize, outputEdit, browse,
                                                             convertSelected, convertAll, stop, link}) {
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }
    // Delete and Ctrl+O act as their buttons do, and only while those are enabled.
    connect(new QShortcut(QKeySequence(Qt::Key_Delete), this), &QShortcut::activated, this, [this] {
        if (removeSelected->isEnabled())
            OnRemoveSelected();
    });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, this, [this] {
        if (addFiles->isEnabled())
            OnAddFiles();
    });

    // The about command and the "Books at once" setting live in the window's context menu.
    auto* about = new QAction(QStringLiteral("&About..."), this);
    connect(about, &QAction::triggered, this, &CPaginorDlg::OnAbout);
    addAction(about);
    auto* booksAtOnce = new QAction(QStringLiteral("Books at &once..."), this);
    connect(booksAtOnce, &QAction::triggered, this, &CPaginorDlg::OnBooksAtOnce);
    addAction(booksAtOnce);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    setWindowIcon(icon);
    setWindowTitle(QStringLiteral("Paginor"));

    options = std::make_unique<COptions>();
    COptions::current = options.get();
    options->Load();
    COptions::RestorePlacement(*this);
    outputFolderText = options->OutputPath;

    headerPicture = SkinPicture(191);
    bodyPicture = SkinPicture(192);
    rulePicture = SkinPicture(193);
    columnPicture = SkinPicture(194);
    panelPicture = SkinPicture(141);
    wholePicture = SkinPicture(218);

    list->SetupColumns();
    SkinButtons();

    adsPanel = new CAdsDialog(this, options->AdsHost);
    adsPanel->setGeometry(placeholder->geometry());
    adsPanel->show();

    saveBeside->setChecked(false);
    customize->setChecked(true);
    outputEdit->setEnabled(true);
    browse->setEnabled(true);

    const QString home = options->HomePage;
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(home.toHtmlEscaped(), home.toHtmlEscaped()));
    link->setToolTip(home);
    // Texts wider in this font than in the template's keep their place and grow to the right.
    for (QWidget* text : std::initializer_list<QWidget*>{saveBeside, customize, outputLabel, link, browse})
        text->resize(std::max(text->width(), text->sizeHint().width()), text->height());

    engine->saveBesideSource = saveBeside->isChecked();
    outputEdit->setText(outputFolderText);
    // A typed folder counts as soon as the typing ends (Return, or the focus leaves).
    connect(outputEdit, &QLineEdit::editingFinished, this, &CPaginorDlg::TakeOverOutputFolder);
    list->setFocus();

    // The library's messages become error boxes; a worker waits for the box.
    QPointer<CPaginorDlg> self(this);
    SetUserMessageHandler([self](const std::string& message) {
        CPaginorDlg* window = self.data();
        if (!window)
            return;
        const QString text = QString::fromStdString(message);
        if (QThread::currentThread() == window->thread())
            window->ShowUserError(text);
        else
            QMetaObject::invokeMethod(window, [window, text] { window->ShowUserError(text); },
                                      Qt::BlockingQueuedConnection);
    });

    closeRetry.setInterval(100);
    connect(&closeRetry, &QTimer::timeout, this, &CPaginorDlg::RetryClose);

    LayoutControls(width(), height());
}

CPaginorDlg::~CPaginorDlg()
{
    tearingDown = true;
    closeRetry.stop();
    delete adsPanel;
    adsPanel = nullptr;
    SetUserMessageHandler({});

    // A worker may be waiting for this thread to take a report; answer
    // (and ignore) its reports until it has ended.
    engine->RequestStop();
    while (engine->IsWorkerRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine->WaitForWorker();

    TakeOverOutputFolder();
    options->OutputPath = outputFolderText;
    options->Save();
    COptions::SavePlacement(*this);
    COptions::current = nullptr;
    options.reset();
}

void CPaginorDlg::CreateControls()
{
    addFiles = new CxSkinButton(this);
    addFiles->setText(QStringLiteral(" Add File(s)"));
    addFiles->setGeometry(Units(4, 14, 103, 26));
    removeSelected = new CxSkinButton(this);
    removeSelected->setText(QStringLiteral(" Remove Selected"));
    removeSelected->setGeometry(Units(216, 14, 103, 26));
    removeAll = new CxSkinButton(this);
    removeAll->setText(QStringLiteral(" Remove All"));
    removeAll->setGeometry(Units(324, 14, 103, 26));
    addFolder = new CxSkinButton(this);
    addFolder->setText(QStringLiteral("Add Folder"));
    addFolder->setGeometry(Units(110, 14, 103, 26));
    help = new CxSkinButton(this);
    help->setText(QStringLiteral("Help"));
    help->setGeometry(Units(450, 17, 24, 19));

    list = new CMyListCtrl(this);
    list->setGeometry(Units(5, 57, 345, 173));

    saveBeside = new QRadioButton(QStringLiteral("Save target file(s) in source folder."), this);
    saveBeside->setGeometry(Units(104, 256, 139, 10));
    customize = new QRadioButton(QStringLiteral("Customize :"), this);
    customize->setGeometry(Units(104, 270, 52, 10));

    bar = new QProgressBar(this);
    bar->setGeometry(Units(101, 295, 189, 14));
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->hide();

    convertAll = new CxSkinButton(this);
    convertAll->setText(QStringLiteral(" Convert All"));
    convertAll->setGeometry(Units(233, 291, 96, 26));
    convertSelected = new CxSkinButton(this);
    convertSelected->setText(QStringLiteral("Convert Selected"));
    convertSelected->setGeometry(Units(101, 291, 120, 26));

    browse = new QPushButton(QStringLiteral("Browse..."), this);
    browse->setGeometry(Units(299, 269, 46, 14));
    browse->setAutoDefault(false);
    browse->setDefault(false);

    outputLabel = new QLabel(QStringLiteral("Output Folder :"), this);
    outputLabel->setGeometry(Units(45, 256, 52, 8));

    stop = new CxSkinButton(this);
    stop->setText(QStringLiteral(" Stop"));
    stop->setGeometry(Units(300, 295, 53, 19));
    stop->hide();

    link = new QLabel(this);
    link->setGeometry(Units(10, 326, 84, 14));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setOpenExternalLinks(false);

    outputEdit = new QLineEdit(this);
    outputEdit->setGeometry(Units(157, 269, 139, 14));

    placeholder = new QFrame(this);
    placeholder->setFrameStyle(QFrame::Box | QFrame::Sunken);
    placeholder->setGeometry(Units(355, 57, 163, 283));

    connect(addFiles, &QAbstractButton::clicked, this, &CPaginorDlg::OnAddFiles);
    connect(addFolder, &QAbstractButton::clicked, this, &CPaginorDlg::OnAddFolder);
    connect(removeSelected, &QAbstractButton::clicked, this, &CPaginorDlg::OnRemoveSelected);
    connect(removeAll, &QAbstractButton::clicked, this, &CPaginorDlg::OnRemoveAll);
    connect(convertAll, &QAbstractButton::clicked, this, &CPaginorDlg::OnConvertAll);
    connect(convertSelected, &QAbstractButton::clicked, this, &CPaginorDlg::OnConvertSelected);
    connect(stop, &QAbstractButton::clicked, this, &CPaginorDlg::OnStop);
    connect(browse, &QAbstractButton::clicked, this, &CPaginorDlg::OnBrowse);
    connect(saveBeside, &QAbstractButton::clicked, this, &CPaginorDlg::OnSaveBesideSource);
    connect(customize, &QAbstractButton::clicked, this, &CPaginorDlg::OnCustomize);
    connect(help, &QAbstractButton::clicked, this, &CPaginorDlg::OnHelp);
    connect(link, &QLabel::linkActivated, this, &CPaginorDlg::OnHelp);
    link->installEventFilter(this);
    saveBeside->installEventFilter(this);
    customize->installEventFilter(this);
    connect(list, &CMyListCtrl::PathsDropped, this, &CPaginorDlg::AddDroppedPaths);
}

void CPaginorDlg::SkinButtons()
{
    struct Skin {
        CxSkinButton* button;
        int normal, pressed, hover;
        bool onPicture;
    };
    for (const Skin& skin : {Skin{addFiles, 144, 189, 143, true}, Skin{addFolder, 147, 145, 146, true},
                             Skin{removeSelected, 162, 160, 161, true}, Skin{removeAll, 159, 157, 158, true},
                             Skin{help, 156, 154, 155, true}, Skin{convertAll, 150, 148, 149, false},
                             Skin{convertSelected, 153, 151, 152, false}, Skin{stop, 165, 163, 164, false}}) {
        // The label lives in the picture; the name stays for assistive tools.
        skin.button->setAccessibleName(skin.button->text().trimmed());
        skin.button->setText(QString());
        skin.button->SetSkin(skin.normal, skin.pressed, skin.hover, skin.normal);
        if (skin.onPicture)
            skin.button->SetBackground(&wholePicture);
        else
            skin.button->SetBackground(kPanelColour);
    }
}

QWidget* CPaginorDlg::Control(int id) const
{
    switch (id) {
    case StopButton: return stop;
    case ConvertAllButton: return convertAll;
    case AddFilesButton: return addFiles;
    case RemoveSelectedButton: return removeSelected;
    case FileList: return list;
    case BrowseButton: return browse;
    case RemoveAllButton: return removeAll;
    case OutputFolderEdit: return outputEdit;
    case SaveBesideRadio: return saveBeside;
    case CustomizeRadio: return customize;
    case ConvertSelectedButton: return convertSelected;
    case AddFolderButton: return addFolder;
    case HelpButton: return help;
    case ProgressBar: return bar;
    case OutputFolderLabel: return outputLabel;
    case HomeLink: return link;
    case AdsPlaceholder: return placeholder;
    default: return nullptr;
    }
}

void CPaginorDlg::LayoutControls(int clientWidth, int clientHeight)
{
    const int w = std::max(clientWidth, kLayoutWidth);
    const int h = std::max(clientHeight, kLayoutHeight);
    if (placeholder) {
        placeholder->setGeometry(w - placeholder->width() - 5, 92, placeholder->width(), h - 97);
    }
    if (adsPanel) {
        adsPanel->setUpdatesEnabled(false);
        adsPanel->setGeometry(w - adsPanel->width() - 5, 92, adsPanel->width(), h - 97);
        adsPanel->setUpdatesEnabled(true);
    }
    if (list && placeholder) {
        list->setGeometry(5, 92, w - placeholder->width() - 15, h - 284);
        list->ResizeColumns();
    }
    if (help)
        help->setGeometry(w - 125, 26, 80, 35);
    const struct {
        QWidget* control;
        int left, top;
    } moves[] = {
        {outputLabel, w - 778, h - 150},   {saveBeside, w - 687, h - 150},      {customize, w - 687, h - 125},
        {outputEdit, w - 608, h - 125},    {browse, w - 390, h - 125},          {convertSelected, w - 680, h - 90},
        {convertAll, w - 480, h - 90},     {link, 17, h - 35},                  {bar, w - 680, h - 85},
        {stop, w - 390, h - 85},
    };
    for (const auto& move : moves)
        if (move.control)
            move.control->move(move.left, move.top);
    // The box keeps its right edge and starts after "Customize :", whose text shows whole.
    if (outputEdit && customize) {
        const int right = w - 608 + Units(157, 269, 139, 14).width();
        const int left = std::max(w - 608, customize->x() + customize->width() + 4);
        outputEdit->setGeometry(left, h - 125, right - left, outputEdit->height());
    }
    update();
}

void CPaginorDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutControls(width(), height());
}

void CPaginorDlg::paintEvent(QPaintEvent* event)
{
    // The child controls are left out, so the background never paints over them.
    QRegion area = event->region();
    for (QWidget* control : std::initializer_list<QWidget*>{list, placeholder, addFolder, outputLabel, saveBeside,
                                                             customize, outputEdit, browse, link, addFiles,
                                                             removeSelected, removeAll, help})
        area -= control->geometry();
    if (converting) {
        area -= stop->geometry();
        area -= bar->geometry();
    } else {
        area -= convertSelected->geometry();
        area -= convertAll->geometry();
    }

    QPainter painter(this);
    painter.setClipRegion(area);
    const int w = width();
    const int h = height();
    painter.drawPixmap(QRect(0, 0, w, 87), headerPicture);
    painter.drawPixmap(QRect(0, 87, w, 5), rulePicture);
    painter.drawPixmap(QRect(0, 87, 5, h - 87), columnPicture, QRect(0, 0, 5, 184));
    const QRect frame = placeholder->geometry();
    painter.drawPixmap(frame.adjusted(-5, -5, 5, 5), bodyPicture);
    const int frameBottom = frame.y() + frame.height();
    painter.drawPixmap(QRect(0, frameBottom, w, 5), rulePicture);
    const QRect listArea = list->geometry();
    const int listBottom = listArea.y() + listArea.height();
    painter.drawPixmap(QRect(listArea.x(), listBottom, listArea.width(), frameBottom - listBottom), panelPicture);
}

bool CPaginorDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::FocusIn)
        return QDialog::eventFilter(watched, event);
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
        return QDialog::eventFilter(watched, event);
    if (watched == link) {
        // Tabbing onto the link selects it at once, so the link is one Tab stop.
        QKeyEvent tab(QEvent::KeyPress, reason == Qt::TabFocusReason ? Qt::Key_Tab : Qt::Key_Backtab,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(link, &tab);
    } else if (watched == saveBeside || watched == customize) {
        // The two radio buttons are one Tab stop: the chosen one takes the focus.
        QRadioButton* other = watched == saveBeside ? customize : saveBeside;
        if (other->isChecked() && other->isEnabled())
            other->setFocus(reason);
    }
    return QDialog::eventFilter(watched, event);
}

void CPaginorDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CPaginorDlg::closeEvent(QCloseEvent* event)
{
    if (engine->runState == Converting) {
        prompts->ShowMessage(this, QStringLiteral("Operation is not supported.\nPlease stop the converting."));
        event->ignore();
        return;
    }
    if (engine->IsWorkerRunning()) {
        // A stop is still on its way: close once the worker has ended.
        if (!closeRetry.isActive())
            closeRetry.start();
        event->ignore();
        return;
    }
    closeRetry.stop();
    done(QDialog::Rejected);
    event->accept();
}

void CPaginorDlg::EndOnSignal()
{
    tearingDown = true;     // from here every report is answered "keep" and shows nothing
    closeRetry.stop();
    engine->RequestStop();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(widget);
        if (box && box != this && box->isVisible())
            box->reject();
    }
    done(QDialog::Rejected);
}

void CPaginorDlg::RetryClose()
{
    if (engine->IsWorkerRunning())
        return;
    closeRetry.stop();
    close();
}

void CPaginorDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CPaginorDlg::OnBooksAtOnce()
{
    // Taken by the next batch; a running one keeps its workers.
    const std::optional<int> count = prompts->AskNumber(this, QStringLiteral("Books at once:"), options->BooksAtOnce,
                                                        1, PaginorEng::kMaxWorkers);
    if (count)
        options->BooksAtOnce = *count;
}

void CPaginorDlg::OnHelp()
{
    prompts->OpenAddress(options->HomePage);
}

void CPaginorDlg::OnSaveBesideSource()
{
    customize->setChecked(false);
    // The worker reads the flag; it is set again before every run.
    if (!EngineBusy())
        engine->saveBesideSource = true;
    browse->setEnabled(false);
    outputEdit->setEnabled(false);
}

void CPaginorDlg::OnCustomize()
{
    saveBeside->setChecked(false);
    if (!EngineBusy())
        engine->saveBesideSource = false;
    browse->setEnabled(true);
    outputEdit->setEnabled(true);
}

void CPaginorDlg::TakeOverOutputFolder()
{
    outputFolderText = ExpandHome(outputEdit->text());
    if (outputEdit->text() != outputFolderText)
        outputEdit->setText(outputFolderText);
}

void CPaginorDlg::OnBrowse()
{
    TakeOverOutputFolder();
    const QString folder = prompts->ChooseFolder(this, QStringLiteral("Select a folder"));
    if (!folder.isEmpty())
        outputFolderText = folder;
    outputEdit->setText(outputFolderText);
}

void CPaginorDlg::AddSource(const QString& fullPath, const QString& fileName)
{
    const std::string path = fullPath.toStdString();
    const QString folder = QString::fromStdString(FolderPart(path));
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->Text(row, CMyListCtrl::FileColumn) == fileName
            && list->Text(row, CMyListCtrl::PathColumn) == folder) {
            prompts->ShowMessage(this, QStringLiteral("'%1' is already added.").arg(fileName));
            return;
        }
    }
    // A size that cannot be read stays empty.
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    const QString sizeText = error ? QString() : QString::number(bytes / 1024);
    list->AppendRow(fileName, sizeText, folder);
}

void CPaginorDlg::OnAddFiles()
{
    const QStringList chosen = prompts->ChooseFiles(this, QStringLiteral("Select Files"),
                                                    QString::fromStdString(engine->OpenFilter()));
    for (const QString& path : chosen)
        AddSource(path, QString::fromStdString(FileNamePart(path.toStdString())));
}

void CPaginorDlg::OnAddFolder()
{
    TakeOverOutputFolder();
    const QString folder = prompts->ChooseFolder(this, QStringLiteral("Select a folder"));
    if (!folder.isEmpty())
        AddFolderBooks(folder);
    outputEdit->setText(outputFolderText);
}

void CPaginorDlg::AddFolderBooks(const QString& folder)
{
    // Only this folder, not its subfolders; the pattern ignores case.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.mobi")}, QDir::Files, QDir::Name);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString& name : names)
        AddSource(prefix + name, name);
}

void CPaginorDlg::AddBooksFrom(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QFileInfo entry(path);
        if (entry.isDir())
            AddFolderBooks(entry.absoluteFilePath());
        else if (entry.isFile())
            AddSource(entry.absoluteFilePath(), entry.fileName());
        else
            prompts->ShowMessage(this, QStringLiteral("'%1' does not exist.").arg(path));
    }
}

void CPaginorDlg::AddDroppedPaths(const QStringList& paths)
{
    // The rows stay as they are while a batch runs, as the disabled buttons keep them.
    if (converting || EngineBusy())
        return;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            AddFolderBooks(path);
        else if (info.isFile() && engine->IsAcceptedSource(path.toStdString()))
            AddSource(path, info.fileName());
    }
}

void CPaginorDlg::OnRemoveSelected()
{
    if (EngineBusy())
        return;
    for (int row = 0; row < list->rowCount();) {
        if (list->IsChecked(row))
            list->DeleteRow(row);
        else
            ++row;
    }
}

void CPaginorDlg::OnRemoveAll()
{
    if (EngineBusy() || list->rowCount() == 0)
        return;
    list->DeleteAllRows();
    engine->ClearItems();
}

bool CPaginorDlg::EngineBusy() const
{
    const int32_t state = engine->runState;
    return state == Converting || state == StopRequested || engine->IsWorkerRunning();
}

bool CPaginorDlg::OutputFolderExists() const
{
    return IsFolder(outputFolderText.toStdString());
}

void CPaginorDlg::ClearStatusColumn()
{
    for (int row = 0; row < list->rowCount(); ++row) {
        list->SetText(row, CMyListCtrl::StatusColumn, QString());
        list->SetRowToolTip(row, QString());
    }
}

QString CPaginorDlg::RowPath(int row) const
{
    return list->Text(row, CMyListCtrl::PathColumn) + QLatin1Char('/') + list->Text(row, CMyListCtrl::FileColumn);
}

void CPaginorDlg::OnConvertAll()
{
    // After a declined overwrite the window is idle while the worker still runs.
    if (EngineBusy())
        return;
    TakeOverOutputFolder();
    ClearStatusColumn();
    if (list->rowCount() == 0) {
        prompts->ShowMessage(this, QStringLiteral("Please add source files."));
        return;
    }
    if (!OutputFolderExists()) {
        prompts->ShowMessage(this, QStringLiteral("The output folder doesn't exist."));
        return;
    }
    if (engine->ItemCount() != 0)
        engine->ClearItems();
    batchRows.clear();
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->IsChecked(row))
            list->SetChecked(row, false);
        if (engine->AddItem(RowPath(row).toStdString()) != -1)
            batchRows.push_back(row);
    }
    StartEngine();
}

void CPaginorDlg::OnConvertSelected()
{
    if (EngineBusy())
        return;
    TakeOverOutputFolder();
    ClearStatusColumn();
    if (list->rowCount() == 0) {
        prompts->ShowMessage(this, QStringLiteral("Please add source files."));
        return;
    }
    if (engine->ItemCount() != 0)
        engine->ClearItems();
    batchRows.clear();
    bool anyChecked = false;
    for (int row = 0; row < list->rowCount(); ++row) {
        if (!list->IsChecked(row))
            continue;
        anyChecked = true;
        if (engine->AddItem(RowPath(row).toStdString()) != -1)
            batchRows.push_back(row);
    }
    if (!anyChecked) {
        prompts->ShowMessage(this, QStringLiteral("Please select file(s) to convert."));
        return;
    }
    if (!OutputFolderExists()) {
        prompts->ShowMessage(this, QStringLiteral("The output folder doesn't exist."));
        return;
    }
    StartEngine();
}

void CPaginorDlg::StartEngine()
{
    engine->callback = &CPaginorDlg::EngineCallbackProc;
    engine->callbackContext = reinterpret_cast<std::intptr_t>(this);
    engine->outputFolder = outputFolderText.toStdString();
    engine->saveBesideSource = saveBeside->isChecked();
    engine->workerCount = options->BooksAtOnce;
    replaceRest.reset();
    engine->Start();
    bar->setRange(0, 100);
    SetBarPosition(0);
}

void CPaginorDlg::OnStop()
{
    if (prompts->AskYesNo(this, QStringLiteral("Are you sure that you want to stop?")))
        engine->RequestStop();
}

void CPaginorDlg::ShowUserError(const QString& text)
{
    if (!tearingDown)
        prompts->ShowError(this, text);
}

void CPaginorDlg::SwitchMode(bool toConverting)
{
    // The keyboard focus goes from the convert buttons to " Stop" and back, not to the next control.
    QWidget* focused = focusWidget();
    const bool focusOnPair = toConverting ? (focused == convertAll || focused == convertSelected) : focused == stop;
    converting = toConverting;
    convertAll->setVisible(!toConverting);
    convertSelected->setVisible(!toConverting);
    stop->setVisible(toConverting);
    bar->setVisible(toConverting);
    for (QWidget* control : std::initializer_list<QWidget*>{addFiles, addFolder, removeSelected, removeAll, browse,
                                                             saveBeside, customize, help, outputEdit})
        control->setEnabled(!toConverting);
    if (focusOnPair)
        (toConverting ? static_cast<QWidget*>(stop) : static_cast<QWidget*>(convertAll))->setFocus();
    const QRect convertArea = convertSelected->geometry().united(convertAll->geometry());
    update(QRect(convertSelected->geometry().topLeft(), convertArea.bottomRight()));
}

void CPaginorDlg::SetBarPosition(int position)
{
    // Like the platform's bar, positions outside the range are held at its ends.
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

// Runs on whichever thread reports; the window's work is done on its own
// thread, and a report from a worker waits until the window has taken it.
// Several workers report at once; the window takes their reports one by one.
int32_t CPaginorDlg::EngineCallbackProc(std::intptr_t context, int32_t event, int32_t index, int32_t value)
{
    auto* window = reinterpret_cast<CPaginorDlg*>(context);
    if (QThread::currentThread() == window->thread())
        return window->OnEngineEvent(event, index, value);
    int32_t result = 0;
    QMetaObject::invokeMethod(window, [&] { result = window->OnEngineEvent(event, index, value); },
                              Qt::BlockingQueuedConnection);
    if (event == EngineState && value == Finished && !window->tearingDown) {
        // The full bar stays for a moment before the window turns idle; the worker waits.
        std::this_thread::sleep_for(kPauseAfterLastJob);
        QMetaObject::invokeMethod(window, [window] { window->EndPauseAfterLastJob(); }, Qt::BlockingQueuedConnection);
    }
    return result;
}

void CPaginorDlg::EndPauseAfterLastJob()
{
    if (tearingDown)
        return;
    SwitchMode(false);
    repaint();
}

int32_t CPaginorDlg::OnEngineEvent(int32_t event, int32_t index, int32_t value)
{
    if (tearingDown)
        return 0;
    int32_t result = 0;
    switch (event) {
    case AskOverwrite:
        // Asked for one book at a time; the other books go on converting.
        // A kept book's share of the bar comes with its "Stopped" report.
        result = AnswerOverwrite(index) ? 1 : 0;
        break;
    case EngineState:
        DebugLog("Convert ");
        DebugLog(EngineStateText(value));
        if (value == Finished) {
            SetBarPosition(100);     // idle follows the pause (EndPauseAfterLastJob)
        } else if (value == Stopped) {
            SwitchMode(false);
            prompts->ShowMessage(this, QStringLiteral("The converting stopped."));
        }
        DebugLog("\n");
        break;
    case ItemState:
        OnItemState(index, value);
        break;
    default:
        break;
    }
    repaint();
    emit EngineEventHandled(event, index, value);
    return result;
}

bool CPaginorDlg::AnswerOverwrite(int32_t index)
{
    if (replaceRest)
        return *replaceRest;
    const JobItem job = engine->GetItem(index);
    const QString question = QStringLiteral("'") + QString::fromStdString(job.destinationPath)
        + QStringLiteral("' already exists.\nDo you want to replace it?");
    switch (prompts->AskReplace(this, question, batchRows.size() > 1)) {
    case CUserPrompts::ReplaceYes: return true;
    case CUserPrompts::ReplaceNo: return false;
    case CUserPrompts::ReplaceYesToAll: replaceRest = true; return true;
    case CUserPrompts::ReplaceNoToAll: replaceRest = false; return false;
    }
    return false;
}

void CPaginorDlg::OnItemState(int32_t index, int32_t value)
{
    // Rows change state in any order, several at once; the window turns
    // idle only when the engine reports the end of the batch.
    const bool known = index >= 0 && index < static_cast<int32_t>(batchRows.size());
    const int row = known ? batchRows[index] : -1;
    const char* stateText = "Waiting...";
    switch (value) {
    case Converting:
        stateText = "Converting...";
        list->SetText(row, CMyListCtrl::StatusColumn, QString::fromLatin1(stateText));
        SwitchMode(true);
        break;
    case Stopped:
        stateText = "Stopped";
        list->SetText(row, CMyListCtrl::StatusColumn, QString::fromLatin1(stateText));
        SetBarPosition(engine->progress);
        break;
    case Finished:
        stateText = "Finished";
        list->SetText(row, CMyListCtrl::StatusColumn, QString::fromLatin1(stateText));
        SetBarPosition(engine->progress);
        break;
    case Failed: {
        stateText = "Failed";
        // A failed book still takes its whole share of the bar.
        SetBarPosition(engine->progress);
        const JobItem job = engine->GetItem(index);
        const QString summary = QString::fromStdString(job.failureSummary);
        list->SetText(row, CMyListCtrl::StatusColumn,
                      summary.isEmpty() ? QString::fromLatin1(stateText) : QStringLiteral("Failed: ") + summary);
        list->SetRowToolTip(row, QString::fromStdString(job.failure));
        break;
    }
    case Processing:
        SetBarPosition(engine->progress);
        break;
    default:
        break;
    }
    DebugLog(QStringLiteral("Item %1 state : %2\n").arg(index).arg(QLatin1String(stateText)).toStdString());
}
