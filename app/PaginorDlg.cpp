#include "app/PaginorDlg.h"

#include "app/AboutDlg.h"
#include "app/AdsDialog.h"
#include "app/Artwork.h"
#include "app/MyListCtrl.h"
#include "app/Options.h"
#include "app/SkinButton.h"
#include "app/SummaryBar.h"
#include "app/UserPrompts.h"
#include "engine/RunFolders.h"
#include "pipeline/DebugLog.h"
#include "pipeline/PathUtils.h"
#include "pipeline/TextUtils.h"
#include "pipeline/UserMessage.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

// The smallest client area, laid out as it is: with a title bar and a
// panel it fits a 1366 x 768 screen at 125% (1093 x 614 logical pixels).
const int kMinimumWidth = 800;
const int kMinimumHeight = 520;
const int kLayoutWidth = kMinimumWidth;
const int kLayoutHeight = kMinimumHeight;
const auto kPauseAfterLastJob = std::chrono::milliseconds(500);
const int kNamesInOneBox = 12;     // a box lists at most this many books by name
const char* const kSkippedText = "Skipped (kept the existing EPUB)";
const char* const kKeptReason = "the EPUB exists and was kept";
const char* const kWaitingForAnswerText = "Waiting for your answer";
const int kSummaryTop = 4;         // the line under the list, below its bottom edge
const int kSummaryHeight = 36;     // two lines of text, up to the output controls

// Dialog units of the window's template, at 1.5 and 1.625 pixels per unit.
QRect Units(int x, int y, int width, int height)
{
    return QRect(static_cast<int>(std::lround(x * 1.5)), static_cast<int>(std::lround(y * 1.625)),
                 static_cast<int>(std::lround(width * 1.5)), static_cast<int>(std::lround(height * 1.625)));
}

// A leading "~" is the home folder, and so is the start of a relative path.
QString AbsoluteFolder(const QString& typed)
{
    if (typed.isEmpty())
        return typed;
    if (typed == QLatin1String("~"))
        return QDir::homePath();
    if (typed.startsWith(QLatin1String("~/")))
        return QDir::homePath() + typed.mid(1);
    if (QDir::isRelativePath(typed))
        return QDir::cleanPath(QDir::home().absoluteFilePath(typed));
    return typed;
}

// Whole kilobytes, rounded up: a book of a few bytes is not shown as 0.
QString SizeText(std::uintmax_t bytes)
{
    return QString::number((bytes + 1023) / 1024);
}

// The label without its mnemonic mark: "&Add File(s)" is "Add File(s)".
QString WithoutMnemonic(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("&(?!&)"))).replace(QLatin1String("&&"), QLatin1String("&"));
}

// "1 book" or "3 books".
QString Books(int count)
{
    return count == 1 ? QStringLiteral("1 book") : QStringLiteral("%1 books").arg(count);
}

// One line per name, at most kNamesInOneBox of them, then how many more.
QString NameLines(const QStringList& names)
{
    QStringList lines;
    for (int index = 0; index < names.size() && index < kNamesInOneBox; ++index)
        lines << QStringLiteral("  ") + names[index];
    if (names.size() > kNamesInOneBox)
        lines << QStringLiteral("  and %1 more").arg(names.size() - kNamesInOneBox);
    return lines.join(QLatin1Char('\n'));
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
    for (QWidget* control : std::initializer_list<QWidget*>{
             addFiles, addFolder, removeSelected, removeAll, help, list, summaryBar->FailedOnly(),
             summaryBar->OpenFolder(), saveBeside, customize, outputEdit, browse, convertSelected, convertAll, stop,
             link}) {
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
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, &CPaginorDlg::OnHelp);

    // Help and About are on the Help button's menu; About also on the window's context menu.
    helpMenu = new QMenu(this);
    QAction* helpEntry = helpMenu->addAction(QStringLiteral("Paginor &Help"), this, &CPaginorDlg::OnHelp);
    helpEntry->setShortcut(QKeySequence::HelpContents);
    helpEntry->setShortcutContext(Qt::WidgetShortcut);     // the window's own F1 shortcut acts
    QAction* about = helpMenu->addAction(QStringLiteral("&About Paginor"), this, &CPaginorDlg::OnAbout);
    addAction(about);
    // "Books at once" is a setting of the window's context menu.
    auto* booksAtOnce = new QAction(QStringLiteral("Books at &once..."), this);
    connect(booksAtOnce, &QAction::triggered, this, &CPaginorDlg::OnBooksAtOnce);
    addAction(booksAtOnce);
    // So are the limits of each tool.
    for (const auto& [text, slot] : {std::pair{"&Time limit...", &CPaginorDlg::OnTimeLimit},
                                     std::pair{"&Memory limit...", &CPaginorDlg::OnMemoryLimit}}) {
        auto* limit = new QAction(QString::fromLatin1(text), this);
        connect(limit, &QAction::triggered, this, slot);
        addAction(limit);
    }
    // And which EPUB the books become, one choice of two.
    epubVersionMenu = new QMenu(QStringLiteral("EPUB &version"), this);
    auto* versions = new QActionGroup(epubVersionMenu);
    for (const auto& [text, version] : {std::pair{"EPUB &3 (recommended)", EpubVersion::Epub3},
                                        std::pair{"EPUB &2 (older readers)", EpubVersion::Epub2}}) {
        QAction* choice = epubVersionMenu->addAction(QString::fromLatin1(text));
        choice->setCheckable(true);
        choice->setData(static_cast<int>(version));
        versions->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, version = version] { SetEpubVersion(version); });
    }
    addAction(epubVersionMenu->menuAction());
    // A converting row shows its step and the time in it, a second at a time.
    auto* stepClock = new QTimer(this);
    connect(stepClock, &QTimer::timeout, this, &CPaginorDlg::ShowSteps);
    stepClock->start(1000);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    setWindowIcon(icon);
    setWindowTitle(QStringLiteral("Paginor"));

    options = std::make_unique<COptions>();
    COptions::current = options.get();
    options->Load();
    COptions::RestorePlacement(*this);
    outputFolderText = options->OutputPath;
    for (QAction* choice : epubVersionMenu->actions())
        choice->setChecked(choice->data().toInt() == options->EpubVersion);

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

    // The output choice of the last run comes back.
    saveBeside->setChecked(options->SaveBesideSource);
    customize->setChecked(!options->SaveBesideSource);
    outputEdit->setEnabled(!options->SaveBesideSource);
    browse->setEnabled(!options->SaveBesideSource);

    const QString home = options->HomePage;
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(home.toHtmlEscaped(), home.toHtmlEscaped()));
    link->setToolTip(home);
    // Texts wider in this font than in the template's keep their place and grow to the right.
    for (QWidget* text : std::initializer_list<QWidget*>{saveBeside, customize, outputLabel, link, browse})
        text->resize(std::max(text->width(), text->sizeHint().width()), text->height());

    engine->saveBesideSource = saveBeside->isChecked();
    booksFolder = options->BooksFolder;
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

    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &CPaginorDlg::OnListScrolled);

    LayoutControls(width(), height());
}

CPaginorDlg::~CPaginorDlg()
{
    tearingDown = true;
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
    options->SaveBesideSource = saveBeside->isChecked();
    options->BooksFolder = booksFolder;
    options->Save();
    COptions::SavePlacement(*this);
    COptions::current = nullptr;
    options.reset();
}

void CPaginorDlg::CreateControls()
{
    addFiles = new CxSkinButton(this);
    addFiles->setText(QStringLiteral("&Add File(s)"));
    addFiles->setGeometry(Units(4, 14, 103, 26));
    removeSelected = new CxSkinButton(this);
    removeSelected->setText(QStringLiteral("&Remove Selected"));
    removeSelected->setGeometry(Units(216, 14, 103, 26));
    removeAll = new CxSkinButton(this);
    removeAll->setText(QStringLiteral("Remove A&ll"));
    removeAll->setGeometry(Units(324, 14, 103, 26));
    addFolder = new CxSkinButton(this);
    addFolder->setText(QStringLiteral("Add Fol&der"));
    addFolder->setGeometry(Units(110, 14, 103, 26));
    help = new CxSkinButton(this);
    help->setText(QStringLiteral("&Help"));
    help->setGeometry(Units(450, 17, 24, 19));

    list = new CMyListCtrl(this);
    list->setGeometry(Units(5, 57, 345, 173));

    saveBeside = new QRadioButton(QStringLiteral("Sa&ve target file(s) in source folder."), this);
    saveBeside->setGeometry(Units(104, 256, 139, 10));
    customize = new QRadioButton(QStringLiteral("C&ustomize :"), this);
    customize->setGeometry(Units(104, 270, 52, 10));

    bar = new QProgressBar(this);
    bar->setGeometry(Units(101, 295, 189, 14));
    bar->setTextVisible(true);     // "12 of 120"
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->hide();

    convertAll = new CxSkinButton(this);
    convertAll->setText(QStringLiteral("&Convert All"));
    convertAll->setGeometry(Units(233, 291, 96, 26));
    convertSelected = new CxSkinButton(this);
    convertSelected->setText(QStringLiteral("Convert &Selected"));
    convertSelected->setGeometry(Units(101, 291, 120, 26));

    browse = new QPushButton(QStringLiteral("&Browse..."), this);
    browse->setGeometry(Units(299, 269, 46, 14));
    browse->setAutoDefault(false);
    browse->setDefault(false);

    outputLabel = new QLabel(QStringLiteral("Output &Folder :"), this);
    outputLabel->setGeometry(Units(45, 256, 52, 8));

    stop = new CxSkinButton(this);
    stop->setText(QStringLiteral("S&top"));
    stop->setGeometry(Units(300, 295, 53, 19));
    stop->hide();

    link = new QLabel(this);
    link->setGeometry(Units(10, 326, 84, 14));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setOpenExternalLinks(false);

    outputEdit = new QLineEdit(this);
    outputEdit->setGeometry(Units(157, 269, 139, 14));
    outputLabel->setBuddy(outputEdit);

    summaryBar = new CSummaryBar(this);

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
    connect(help, &QAbstractButton::clicked, this, &CPaginorDlg::OnHelpButton);
    connect(link, &QLabel::linkActivated, this, &CPaginorDlg::OnHelp);
    link->installEventFilter(this);
    saveBeside->installEventFilter(this);
    customize->installEventFilter(this);
    connect(list, &CMyListCtrl::PathsDropped, this, &CPaginorDlg::AddDroppedPaths);
    connect(list, &CMyListCtrl::RowOpened, this, [this](int row) {
        // A row with an EPUB (written, or kept) opens it; a failed or skipped one says why.
        if (!list->Result(row).epub.isEmpty())
            OpenRowEpub(row);
        else
            ShowWhy(row);
    });
    connect(list, &CMyListCtrl::RowDetailsRequested, this, &CPaginorDlg::ShowWhy);
    connect(list, &CMyListCtrl::RowMenuRequested, this, [this](int row, const QPoint& at) {
        QMenu* menu = RowMenu(row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    connect(summaryBar, &CSummaryBar::FailedOnlyToggled, this, &CPaginorDlg::ShowFailedOnly);
    connect(summaryBar, &CSummaryBar::OpenFolderClicked, this, &CPaginorDlg::OpenOutputFolder);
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
        // The label lives in the picture; the name stays for assistive tools, the mnemonic as a shortcut.
        const QString label = skin.button->text();
        skin.button->setAccessibleName(WithoutMnemonic(label));
        skin.button->setText(QString());
        skin.button->setShortcut(QKeySequence::mnemonic(label));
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
        if (summaryBar)
            summaryBar->setGeometry(list->x(), list->y() + list->height() + kSummaryTop, list->width(), kSummaryHeight);
    }
    // The output and convert controls stay under the list: where they are at
    // the smallest width, moved by half of what the list has grown.
    const int shift = (w - kLayoutWidth) / 2;
    const int x0 = kLayoutWidth + shift;
    if (help)
        help->setGeometry(w - 125, 26, 80, 35);
    const struct {
        QWidget* control;
        int left, top;
    } moves[] = {
        {outputLabel, x0 - 778, h - 150},   {saveBeside, x0 - 687, h - 150},      {customize, x0 - 687, h - 125},
        {outputEdit, x0 - 608, h - 125},    {browse, x0 - 390, h - 125},          {convertSelected, x0 - 680, h - 90},
        {convertAll, x0 - 480, h - 90},     {link, 17, h - 35},                   {bar, x0 - 680, h - 85},
        {stop, x0 - 390, h - 85},
    };
    for (const auto& move : moves)
        if (move.control)
            move.control->move(move.left, move.top);
    // The box keeps its right edge and starts after "Customize :", whose text shows whole.
    if (outputEdit && customize) {
        const int right = x0 - 608 + Units(157, 269, 139, 14).width();
        const int left = std::max(x0 - 608, customize->x() + customize->width() + 4);
        outputEdit->setGeometry(left, h - 125, right - left, outputEdit->height());
    }
    update();
}

void CPaginorDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The frame is known now: the first show fits it on the screen.
    if (!placedOnScreen) {
        placedOnScreen = true;
        COptions::KeepOnScreen(*this);
    }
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
                                                             removeSelected, removeAll, help, summaryBar})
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
    case Qt::Key_Enter: {
        // Enter presses the focused push button, as Space does; elsewhere it does nothing.
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if ((qobject_cast<QPushButton*>(button) || qobject_cast<CxSkinButton*>(button)) && button->isEnabled()
            && button->isVisible())
            button->click();
        event->accept();
        return;
    }
    case Qt::Key_Escape:
        event->accept();     // Escape closes boxes, never this window
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CPaginorDlg::closeEvent(QCloseEvent* event)
{
    if (engine->runState == Converting && !AskToStop(QStringLiteral("Stop converting and quit?"))) {
        event->ignore();
        return;
    }
    if (EngineBusy()) {
        // The window goes at once; the destructor waits for the worker, which cleans up.
        tearingDown = true;     // from here every report is answered "keep" and shows nothing
        engine->RequestStop();
    }
    done(QDialog::Rejected);
    event->accept();
}

void CPaginorDlg::EndOnSignal()
{
    tearingDown = true;     // from here every report is answered "keep" and shows nothing
    engine->RequestStop();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(widget);
        if (box && box != this && box->isVisible())
            box->reject();
    }
    done(QDialog::Rejected);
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

void CPaginorDlg::OnTimeLimit()
{
    const std::optional<int> minutes = prompts->AskNumber(
        this, QStringLiteral("Minutes each step may take (0: no limit):"), options->TimeLimit, 0, 7 * 24 * 60);
    if (minutes)
        options->TimeLimit = *minutes;
}

void CPaginorDlg::OnMemoryLimit()
{
    const std::optional<int> megabytes = prompts->AskNumber(
        this, QStringLiteral("Megabytes each step may use (0: no limit):"), options->MemoryLimit, 0, 1 << 24);
    if (megabytes)
        options->MemoryLimit = *megabytes;
}

void CPaginorDlg::SetEpubVersion(EpubVersion version)
{
    options->EpubVersion = static_cast<int32_t>(version);     // taken by the next batch
    for (QAction* choice : epubVersionMenu->actions())
        choice->setChecked(choice->data().toInt() == options->EpubVersion);
}

void CPaginorDlg::ShowSteps()
{
    if (!converting || tearingDown)
        return;
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t index = 0; index < batchRows.size(); ++index) {
        const JobItem item = engine->GetItem(static_cast<int32_t>(index));
        const std::string step = item.state == Converting || item.state == Processing ? StepText(item, now) : "";
        if (!step.empty())
            list->SetText(batchRows[index], CMyListCtrl::StatusColumn, QString::fromStdString(step));
    }
}

void CPaginorDlg::OnHelp()
{
    const QString address = options->HomePage;
    QPointer<CPaginorDlg> self(this);
    prompts->OpenAddress(address, [self, address] {
        if (self && !self->tearingDown)
            self->prompts->ShowMessage(self, QStringLiteral("No web browser could be opened.\n"
                                                            "Paginor's help is at %1")
                                                 .arg(address));
    });
}

void CPaginorDlg::OnHelpButton()
{
    helpMenu->popup(help->mapToGlobal(QPoint(0, help->height())));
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
    outputFolderText = AbsoluteFolder(outputEdit->text());
    if (outputEdit->text() != outputFolderText)
        outputEdit->setText(outputFolderText);
}

void CPaginorDlg::OnBrowse()
{
    TakeOverOutputFolder();
    const QString start = IsFolder(outputFolderText.toStdString()) ? outputFolderText : QString();
    const QString folder = prompts->ChooseFolder(this, QStringLiteral("Select a folder"), start);
    if (!folder.isEmpty())
        outputFolderText = folder;
    outputEdit->setText(outputFolderText);
}

void CPaginorDlg::SetBooksFolder(const QString& folder)
{
    booksFolder = folder;
}

// The line under the list says what the batch came to; the first failed
// row becomes the list's current row, so Enter there says why.
void CPaginorDlg::EndBatch(int32_t runState)
{
    if (tearingDown)
        return;
    batchFolder.clear();
    if (!engine->saveBesideSource) {
        batchFolder = QString::fromStdString(engine->outputFolder);
    } else {
        for (int row : batchRows) {
            const RowResult result = list->Result(row);
            if (result.outcome == RowResult::Finished) {
                batchFolder = QFileInfo(result.epub).absolutePath();
                break;
            }
        }
    }
    const bool anyFailed = summary.Count(CBatchSummary::Failed) > 0;
    summaryBar->ShowSummary(summary.Text(summary.ElapsedMs()), anyFailed, !batchFolder.isEmpty());
    for (int row : batchRows) {
        if (list->Result(row).outcome == RowResult::Failed) {
            list->selectionModel()->setCurrentIndex(list->model()->index(row, CMyListCtrl::FileColumn),
                                                   QItemSelectionModel::NoUpdate);
            list->scrollToItem(list->item(row, CMyListCtrl::FileColumn));
            break;
        }
    }
    DebugLog(QStringLiteral("Batch %1: %2\n")
                 .arg(QLatin1String(runState == Stopped ? "stopped" : "ended"), summaryBar->Text())
                 .toStdString());
}

void CPaginorDlg::OpenPath(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        prompts->ShowMessage(this, QStringLiteral("'%1' is no longer there.").arg(path));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        prompts->ShowMessage(this, QStringLiteral("No program could open '%1'.").arg(path));
}

void CPaginorDlg::OpenRowEpub(int row)
{
    const RowResult result = list->Result(row);
    if (!result.epub.isEmpty())
        OpenPath(result.epub);
}

void CPaginorDlg::ShowRowInFolder(int row)
{
    const RowResult result = list->Result(row);
    if (!result.epub.isEmpty())
        OpenPath(QFileInfo(result.epub).absolutePath());
}

void CPaginorDlg::OpenOutputFolder()
{
    if (!batchFolder.isEmpty())
        OpenPath(batchFolder);
}

void CPaginorDlg::ShowWhy(int row)
{
    const RowResult result = list->Result(row);
    if (result.reason.isEmpty() || (result.outcome != RowResult::Failed && result.outcome != RowResult::Skipped))
        return;
    const bool failed = result.outcome == RowResult::Failed;
    const QString name = list->Text(row, CMyListCtrl::FileColumn);
    QString details = QStringLiteral("Book: %1\n").arg(RowPath(row));
    if (!result.epub.isEmpty())
        details += QStringLiteral("EPUB: %1\n").arg(result.epub);
    details += (failed ? QStringLiteral("Why it failed: ") : QStringLiteral("Why it was skipped: ")) + result.reason;
    prompts->ShowDetails(this, (failed ? QStringLiteral("Why '%1' failed") : QStringLiteral("Why '%1' was skipped"))
                                   .arg(name),
                         details);
}

void CPaginorDlg::ShowFailedOnly(bool on)
{
    for (int row = 0; row < list->rowCount(); ++row)
        list->setRowHidden(row, on && list->Result(row).outcome != RowResult::Failed);
    if (summaryBar->FailedOnly()->isChecked() != on)
        summaryBar->FailedOnly()->setChecked(on);
}

QMenu* CPaginorDlg::RowMenu(int row)
{
    auto* menu = new QMenu(this);
    const RowResult result = row >= 0 ? list->Result(row) : RowResult{};
    if (!result.epub.isEmpty() && QFileInfo::exists(result.epub)) {
        QAction* open = menu->addAction(QStringLiteral("&Open EPUB"), this, [this, row] { OpenRowEpub(row); });
        menu->setDefaultAction(open);
        menu->addAction(QStringLiteral("Show in &folder"), this, [this, row] { ShowRowInFolder(row); });
    }
    if (!result.reason.isEmpty() && result.outcome == RowResult::Failed)
        menu->addAction(QStringLiteral("&Why did this fail?"), this, [this, row] { ShowWhy(row); });
    else if (!result.reason.isEmpty() && result.outcome == RowResult::Skipped)
        menu->addAction(QStringLiteral("&Why was this skipped?"), this, [this, row] { ShowWhy(row); });
    if (!batchFolder.isEmpty() && !converting)
        menu->addAction(QStringLiteral("Open o&utput folder"), this, &CPaginorDlg::OpenOutputFolder);
    if (!menu->isEmpty())
        menu->addSeparator();
    menu->addActions(actions());     // the window's own: "About Paginor", "Books at once..."
    return menu;
}

void CPaginorDlg::AddSource(const QString& fullPath, const QString& fileName)
{
    QStringList duplicates;
    AppendSource(fullPath, fileName, duplicates);
    ReportDuplicates(duplicates);
}

void CPaginorDlg::AppendSource(const QString& fullPath, const QString& fileName, QStringList& duplicates)
{
    const std::string path = fullPath.toStdString();
    const QString folder = QString::fromStdString(FolderPart(path));
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->Text(row, CMyListCtrl::FileColumn) == fileName
            && list->Text(row, CMyListCtrl::PathColumn) == folder) {
            duplicates << fileName;
            return;
        }
    }
    // A size that cannot be read stays empty.
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    list->AppendRow(fileName, error ? QString() : SizeText(bytes), folder);
}

void CPaginorDlg::ReportDuplicates(const QStringList& names)
{
    if (names.size() == 1)
        prompts->ShowMessage(this, QStringLiteral("'%1' is already added.").arg(names.front()));
    else if (names.size() > 1)
        prompts->ShowMessage(this, QStringLiteral("%1 books are already added:\n").arg(names.size())
                                       + NameLines(names));
}

void CPaginorDlg::OnAddFiles()
{
    const QStringList chosen = prompts->ChooseFiles(this, QStringLiteral("Select Files"),
                                                    QString::fromStdString(engine->OpenFilter()), booksFolder);
    QStringList duplicates;
    for (const QString& path : chosen)
        AppendSource(path, QString::fromStdString(FileNamePart(path.toStdString())), duplicates);
    if (!chosen.isEmpty())
        SetBooksFolder(QString::fromStdString(FolderPart(chosen.front().toStdString())));
    ReportDuplicates(duplicates);
}

void CPaginorDlg::OnAddFolder()
{
    TakeOverOutputFolder();
    const QString folder = prompts->ChooseFolder(this, QStringLiteral("Select a folder"), booksFolder);
    if (!folder.isEmpty()) {
        SetBooksFolder(folder);
        AddFolderBooks(folder);
    }
    outputEdit->setText(outputFolderText);
}

void CPaginorDlg::AddFolderBooks(const QString& folder)
{
    QStringList duplicates;
    AppendFolderBooks(folder, duplicates);
    ReportDuplicates(duplicates);
}

void CPaginorDlg::AppendFolderBooks(const QString& folder, QStringList& duplicates)
{
    // Only this folder, not its subfolders; the patterns and the order ignore case.
    QStringList patterns;
    for (const std::string& extension : SplitList(engine->SourceExtensions()))
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    const QStringList names = QDir(folder).entryList(patterns, QDir::Files, QDir::Name | QDir::IgnoreCase);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString& name : names)
        AppendSource(prefix + name, name, duplicates);
}

void CPaginorDlg::AddBooksFrom(const QStringList& paths)
{
    QStringList duplicates, missing;
    bool folderTaken = false;
    for (const QString& path : paths) {
        const QFileInfo entry(path);
        if (entry.isDir())
            AppendFolderBooks(entry.absoluteFilePath(), duplicates);
        else if (entry.isFile())
            AppendSource(entry.absoluteFilePath(), entry.fileName(), duplicates);
        else
            missing << path;
        // "Add Folder" opens where the first book or folder named came from.
        if (!folderTaken && (entry.isDir() || entry.isFile())) {
            SetBooksFolder(entry.isDir() ? entry.absoluteFilePath() : entry.absolutePath());
            folderTaken = true;
        }
    }
    ReportDuplicates(duplicates);
    if (missing.size() == 1)
        prompts->ShowMessage(this, QStringLiteral("'%1' does not exist.").arg(missing.front()));
    else if (missing.size() > 1)
        prompts->ShowMessage(this, QStringLiteral("%1 of these do not exist:\n").arg(missing.size())
                                       + NameLines(missing));
}

void CPaginorDlg::AddDroppedPaths(const QStringList& paths)
{
    // During a batch new rows go to the end; the batch's own rows keep their places.
    const bool duringBatch = converting || EngineBusy();
    const int rowsBefore = list->rowCount();
    QStringList duplicates, refused;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            AppendFolderBooks(path, duplicates);
        else if (info.isFile() && engine->IsAcceptedSource(path.toStdString()))
            AppendSource(path, info.fileName(), duplicates);
        else
            refused << info.fileName();
    }
    if (!paths.isEmpty()) {
        const QFileInfo first(paths.front());
        SetBooksFolder(first.isDir() ? first.absoluteFilePath() : first.absolutePath());
    }
    if (!duringBatch) {
        ReportDuplicates(duplicates);
        return;
    }
    // No box stops the batch: the line under the list says what became of the drop.
    QStringList notes;
    const int added = list->rowCount() - rowsBefore;
    if (added > 0)
        notes << QStringLiteral("%1 added to the end of the list for the next batch.").arg(Books(added));
    if (duplicates.size() == 1)
        notes << QStringLiteral("'%1' is already in the list.").arg(duplicates.front());
    else if (duplicates.size() > 1)
        notes << QStringLiteral("%1 are already in the list.").arg(Books(static_cast<int>(duplicates.size())));
    if (refused.size() == 1)
        notes << QStringLiteral("'%1' is not a MOBI book.").arg(refused.front());
    else if (refused.size() > 1)
        notes << QStringLiteral("%1 files are not MOBI books.").arg(refused.size());
    if (notes.isEmpty())
        notes << QStringLiteral("No MOBI books were found in what was dropped.");
    summaryBar->ShowNote(notes.join(QLatin1Char(' ')));
}

std::vector<int> CPaginorDlg::TargetRows() const
{
    std::vector<int> rows;
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->IsChecked(row))
            rows.push_back(row);
    if (!rows.empty())
        return rows;
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->IsRowSelected(row))
            rows.push_back(row);
    return rows;
}

void CPaginorDlg::OnRemoveSelected()
{
    if (EngineBusy())
        return;
    const std::vector<int> rows = TargetRows();
    // From the last, so that the rows still to go keep their numbers.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        list->DeleteRow(*row);
}

void CPaginorDlg::OnRemoveAll()
{
    if (EngineBusy() || list->rowCount() == 0)
        return;
    // Rows that show what a batch did are not thrown away unasked.
    bool results = false;
    for (int row = 0; row < list->rowCount() && !results; ++row)
        results = !list->Text(row, CMyListCtrl::StatusColumn).isEmpty();
    if (results
        && !prompts->AskYesNo(this, QStringLiteral("Remove all %1 from the list, with what their conversion showed?")
                                        .arg(Books(list->rowCount()))))
        return;
    list->DeleteAllRows();
    summaryBar->Clear();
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

// The box names the missing folder and offers to make it; true once it exists.
bool CPaginorDlg::CreateMissingOutputFolder()
{
    const QString missing = QStringLiteral("The output folder doesn't exist.");
    if (outputFolderText.isEmpty()) {
        prompts->ShowMessage(this, missing + QStringLiteral("\nPlease choose an output folder."));
        return false;
    }
    if (QFileInfo::exists(outputFolderText)) {
        prompts->ShowMessage(this, missing + QStringLiteral("\n'%1' is a file, not a folder.").arg(outputFolderText));
        return false;
    }
    if (!prompts->AskYesNo(this, missing + QStringLiteral("\n%1\nDo you want to create it?").arg(outputFolderText)))
        return false;
    std::error_code error;
    std::filesystem::create_directories(outputFolderText.toStdString(), error);
    if (error || !OutputFolderExists()) {
        prompts->ShowMessage(this, QStringLiteral("Paginor cannot create the folder '%1': %2.")
                                       .arg(outputFolderText,
                                            QString::fromStdString(error ? error.message() : std::string("not a folder"))));
        return false;
    }
    return true;
}

// Every folder the batch writes into must take a file; one box names those
// that do not, with the system's reason, and nothing starts.
bool CPaginorDlg::DestinationsWritable(const std::vector<int>& rows)
{
    const bool beside = saveBeside->isChecked();
    QStringList folders;
    if (beside) {
        for (int row : rows) {
            const QString folder = list->Text(row, CMyListCtrl::PathColumn);
            if (engine->IsAcceptedSource(RowPath(row).toStdString()) && !folders.contains(folder))
                folders << folder;
        }
    } else {
        folders << outputFolderText;
    }
    QStringList refused;
    for (const QString& folder : folders) {
        std::string reason;
        if (!ProbeFolder(folder.toStdString(), reason))
            refused << QStringLiteral("'%1': %2").arg(folder, QString::fromStdString(reason));
    }
    if (refused.isEmpty())
        return true;
    if (!beside)
        prompts->ShowMessage(this, QStringLiteral("Paginor cannot write into the output folder %1.\n"
                                                  "Please choose another output folder.")
                                       .arg(refused.front()));
    else if (refused.size() == 1)
        prompts->ShowMessage(this, QStringLiteral("Paginor cannot write beside the books in %1.\n"
                                                  "Please choose an output folder.")
                                       .arg(refused.front()));
    else
        prompts->ShowMessage(this, QStringLiteral("Paginor cannot write beside the books in these folders:\n")
                                       + NameLines(refused) + QStringLiteral("\nPlease choose an output folder."));
    return false;
}

QString CPaginorDlg::RowPath(int row) const
{
    return list->Text(row, CMyListCtrl::PathColumn) + QLatin1Char('/') + list->Text(row, CMyListCtrl::FileColumn);
}

// A command that starts nothing leaves every row as it is.
void CPaginorDlg::OnConvertAll()
{
    // After the last report the window is idle while the worker still ends.
    if (EngineBusy())
        return;
    TakeOverOutputFolder();
    if (list->rowCount() == 0) {
        prompts->ShowMessage(this, QStringLiteral("Please add source files."));
        return;
    }
    if (!OutputFolderExists() && !CreateMissingOutputFolder())
        return;
    std::vector<int> rows;
    for (int row = 0; row < list->rowCount(); ++row)
        rows.push_back(row);
    if (!DestinationsWritable(rows))
        return;
    for (int row : rows)
        if (list->IsChecked(row))
            list->SetChecked(row, false);
    StartBatch(rows, convertAll);
}

// The checked rows; when none is checked, the highlighted ones.
void CPaginorDlg::OnConvertSelected()
{
    if (EngineBusy())
        return;
    TakeOverOutputFolder();
    if (list->rowCount() == 0) {
        prompts->ShowMessage(this, QStringLiteral("Please add source files."));
        return;
    }
    const std::vector<int> rows = TargetRows();
    if (rows.empty()) {
        prompts->ShowMessage(this, QStringLiteral("Please select file(s) to convert."));
        return;
    }
    if (!OutputFolderExists() && !CreateMissingOutputFolder())
        return;
    if (!DestinationsWritable(rows))
        return;
    StartBatch(rows, convertSelected);
}

// Only the rows of the batch lose their last status.
void CPaginorDlg::StartBatch(const std::vector<int>& rows, QWidget* button)
{
    if (engine->ItemCount() != 0)
        engine->ClearItems();
    batchRows.clear();
    // The last batch's summary and filter go; every row shows again.
    summaryBar->Clear();
    ShowFailedOnly(false);
    for (int row : rows) {
        list->SetText(row, CMyListCtrl::StatusColumn, QString());
        list->SetRowToolTip(row, QString());
        list->SetResult(row, {});
        if (engine->AddItem(RowPath(row).toStdString()) != -1)
            batchRows.push_back(row);
    }
    startedBy = button;
    StartEngine();
}

void CPaginorDlg::StartEngine()
{
    engine->callback = &CPaginorDlg::EngineCallbackProc;
    engine->callbackContext = reinterpret_cast<std::intptr_t>(this);
    engine->outputFolder = outputFolderText.toStdString();
    engine->saveBesideSource = saveBeside->isChecked();
    engine->workerCount = options->BooksAtOnce;
    engine->limits.time = std::chrono::minutes(options->TimeLimit);
    engine->limits.memoryBytes = static_cast<uint64_t>(options->MemoryLimit) * kMegabyte;
    engine->epubVersion = options->EpubVersion == 2 ? EpubVersion::Epub2 : EpubVersion::Epub3;
    replaceRest.reset();
    declinedJobs.clear();
    pauseBeforeIdle = false;
    progress.Start(static_cast<int>(batchRows.size()));
    summary.Start();
    followedRow = -1;
    following = true;
    ShowProgress();
    engine->Start();
}

void CPaginorDlg::OnStop()
{
    if (AskToStop(QStringLiteral("Are you sure that you want to stop?")))
        engine->RequestStop();
}

bool CPaginorDlg::AskToStop(const QString& question)
{
    // No new book starts behind the question; the books under way go on.
    engine->PauseNewBooks();
    const bool stop = prompts->AskYesNo(this, question);
    if (stop)
        engine->RequestStop();
    engine->ResumeNewBooks();
    return stop;
}

void CPaginorDlg::ShowUserError(const QString& text)
{
    if (!tearingDown)
        prompts->ShowError(this, text);
}

void CPaginorDlg::SwitchMode(bool toConverting)
{
    // The keyboard focus goes from the convert button to " Stop" and back to that button.
    QWidget* focused = focusWidget();
    const bool focusOnPair = toConverting ? (focused == convertAll || focused == convertSelected) : focused == stop;
    converting = toConverting;
    convertAll->setVisible(!toConverting);
    convertSelected->setVisible(!toConverting);
    stop->setVisible(toConverting);
    bar->setVisible(toConverting);
    // Help stays at hand during a batch.
    for (QWidget* control : std::initializer_list<QWidget*>{addFiles, addFolder, removeSelected, removeAll,
                                                             saveBeside, customize})
        control->setEnabled(!toConverting);
    // The folder box and "Browse..." follow the output choice.
    for (QWidget* control : std::initializer_list<QWidget*>{outputEdit, browse})
        control->setEnabled(!toConverting && customize->isChecked());
    if (focusOnPair)
        (toConverting ? static_cast<QWidget*>(stop) : (startedBy ? startedBy : convertAll))->setFocus();
    if (!toConverting)
        setWindowTitle(QStringLiteral("Paginor"));
    const QRect convertArea = convertSelected->geometry().united(convertAll->geometry());
    update(QRect(convertSelected->geometry().topLeft(), convertArea.bottomRight()));
}

// The bar and the title count books: "12 of 120".
void CPaginorDlg::ShowProgress()
{
    bar->setRange(0, std::max(progress.Maximum(), 1));
    bar->setValue(progress.Position());
    const QString count = QStringLiteral("%1 of %2").arg(progress.Done()).arg(progress.Books());
    bar->setFormat(count);
    setWindowTitle(QStringLiteral("Paginor - ") + count);
}

// The newest running row stays in view, unless the user has scrolled it out of view.
void CPaginorDlg::FollowRow(int row)
{
    followedRow = row;
    if (!following || row < 0)
        return;
    scrollingToRow = true;
    list->scrollToItem(list->item(row, CMyListCtrl::FileColumn), QAbstractItemView::EnsureVisible);
    scrollingToRow = false;
}

void CPaginorDlg::OnListScrolled()
{
    // The user's scrolling: following ends while the running row is out of view, and resumes when it is back.
    if (!scrollingToRow && followedRow >= 0)
        following = list->IsRowVisible(followedRow);
}

int CPaginorDlg::BatchRow(int32_t index) const
{
    return index >= 0 && index < static_cast<int32_t>(batchRows.size()) ? batchRows[index] : -1;
}

// Runs on whichever thread reports; the window's work is done on its own
// thread, and a report from a worker waits until the window has taken it.
int32_t CPaginorDlg::EngineCallbackProc(std::intptr_t context, int32_t event, int32_t index, int32_t value)
{
    auto* window = reinterpret_cast<CPaginorDlg*>(context);
    int32_t result = 0;
    if (QThread::currentThread() == window->thread()) {
        result = window->OnEngineEvent(event, index, value);
        if (window->pauseBeforeIdle.exchange(false))
            window->EndPauseAfterLastJob();
        return result;
    }
    if (event == AskOverwrite) {
        // Workers that ask at once: each row says that it waits, the questions come one by one.
        QMetaObject::invokeMethod(window, [&] { window->MarkWaitingForAnswer(index); },
                                  Qt::BlockingQueuedConnection);
        std::lock_guard guard(window->questionLock);
        QMetaObject::invokeMethod(window, [&] { result = window->OnEngineEvent(event, index, value); },
                                  Qt::BlockingQueuedConnection);
        return result;
    }
    QMetaObject::invokeMethod(window, [&] { result = window->OnEngineEvent(event, index, value); },
                              Qt::BlockingQueuedConnection);
    if (window->pauseBeforeIdle.exchange(false) && !window->tearingDown) {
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

void CPaginorDlg::MarkWaitingForAnswer(int32_t index)
{
    if (!tearingDown && !replaceRest)
        list->SetText(BatchRow(index), CMyListCtrl::StatusColumn, QLatin1String(kWaitingForAnswerText));
}

int32_t CPaginorDlg::OnEngineEvent(int32_t event, int32_t index, int32_t value)
{
    if (tearingDown)
        return 0;
    int32_t result = 0;
    switch (event) {
    case AskOverwrite: {
        // A declined replacement is reported "Stopped" next; the row reads as skipped.
        // A replaced one is reported "Converting..." next.
        const bool replace = AnswerOverwrite(index);
        if (!replace) {
            declinedJobs.insert(index);
            list->SetText(BatchRow(index), CMyListCtrl::StatusColumn, QLatin1String(kSkippedText));
        }
        result = replace ? 1 : 0;
        break;
    }
    case AskOutputFault:
        result = AnswerOutputFault(index);
        break;
    case EngineState:
        DebugLog("Convert ");
        DebugLog(EngineStateText(value));
        if (value == Converting && !converting) {
            // The batch has started: its books may be asked about before one converts.
            SwitchMode(true);
        } else if (value == Stopped) {
            const OutputFault fault = engine->LastOutputFault();
            QString text = QStringLiteral("The converting stopped.");
            if (fault.answer == OutputStop)
                text += QStringLiteral("\nPaginor cannot write into '%1': %2.")
                            .arg(QString::fromStdString(fault.folder), QString::fromStdString(fault.systemReason));
            prompts->ShowMessage(this, text);
            SwitchMode(false);
        } else if (value == Finished) {
            // A batch whose books did not all report, or that had none.
            if (converting && !pauseBeforeIdle)
                SwitchMode(false);
            else if (!converting)
                setWindowTitle(QStringLiteral("Paginor"));
        }
        DebugLog("\n");
        if (value == Stopped || value == Finished)
            EndBatch(value);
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

int32_t CPaginorDlg::AnswerOutputFault(int32_t index)
{
    const OutputFault fault = engine->LastOutputFault();
    const int row = BatchRow(index);
    const QString before = list->Text(row, CMyListCtrl::StatusColumn);
    list->SetText(row, CMyListCtrl::StatusColumn, QLatin1String(kWaitingForAnswerText));
    const QString question =
        QStringLiteral("Paginor cannot write into the folder '%1':\n%2.\n\n"
                       "Free some space there or make it writable, then choose Retry. Choose Skip the rest to "
                       "leave the books still to come unconverted, or Stop to end the batch.")
            .arg(QString::fromStdString(fault.folder), QString::fromStdString(fault.systemReason));
    const CUserPrompts::OutputFaultAnswer answer = prompts->AskOutputFault(this, question);
    if (answer == CUserPrompts::FaultRetry)
        list->SetText(row, CMyListCtrl::StatusColumn, before);
    switch (answer) {
    case CUserPrompts::FaultRetry: return OutputRetry;
    case CUserPrompts::FaultSkipRest: return OutputSkipRest;
    case CUserPrompts::FaultStop: break;
    }
    return OutputStop;
}

bool CPaginorDlg::AnswerOverwrite(int32_t index)
{
    if (replaceRest)
        return *replaceRest;
    list->SetText(BatchRow(index), CMyListCtrl::StatusColumn, QLatin1String(kWaitingForAnswerText));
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
    const int row = BatchRow(index);
    const char* stateText = "Waiting...";
    bool ended = false;
    switch (value) {
    case Converting:
        stateText = "Converting...";
        list->SetText(row, CMyListCtrl::StatusColumn, QString::fromLatin1(stateText));
        if (!converting)
            SwitchMode(true);
        FollowRow(row);
        break;
    case Stopped: {
        // Skipped: the existing EPUB kept, or its folder's disk given up; else stopped.
        const JobItem job = engine->GetItem(index);
        const bool kept = declinedJobs.count(index) != 0;
        const bool givenUp = !kept && !job.failure.empty();
        stateText = kept || givenUp ? "Skipped" : "Stopped";
        RowResult result;
        if (kept) {
            list->SetText(row, CMyListCtrl::StatusColumn, QLatin1String(kSkippedText));
            result = {RowResult::Skipped, QString::fromStdString(job.destinationPath), QLatin1String(kKeptReason)};
        } else if (givenUp) {
            list->SetText(row, CMyListCtrl::StatusColumn,
                          QStringLiteral("Skipped: ") + QString::fromStdString(job.failureSummary));
            list->SetRowToolTip(row, QString::fromStdString(job.failure));
            result = {RowResult::Skipped, QString(), QString::fromStdString(job.failure)};
        } else {
            list->SetText(row, CMyListCtrl::StatusColumn, QString::fromLatin1(stateText));
            result = {RowResult::Stopped, QString(), QString()};
        }
        list->SetResult(row, result);
        summary.Add(kept || givenUp ? CBatchSummary::Skipped : CBatchSummary::Stopped);
        ended = true;
        break;
    }
    case Finished: {
        stateText = "Finished";
        // A book that lost text to damage says what it lost.
        const QString loss = QString::fromStdString(engine->GetItem(index).loss);
        list->SetText(row, CMyListCtrl::StatusColumn,
                      loss.isEmpty() ? QString::fromLatin1(stateText) : QStringLiteral("Finished (%1)").arg(loss));
        list->SetRowToolTip(row, loss);
        list->SetResult(row, {RowResult::Finished, QString::fromStdString(engine->GetItem(index).destinationPath),
                              QString()});
        summary.Add(CBatchSummary::Finished);
        ended = true;
        break;
    }
    case Failed: {
        // Each job keeps its own reason, whichever worker converted it.
        stateText = "Failed";
        const JobItem job = engine->GetItem(index);
        const QString reason = QString::fromStdString(job.failure);
        const QString shortReason = QString::fromStdString(job.failureSummary);
        list->SetText(row, CMyListCtrl::StatusColumn,
                      shortReason.isEmpty() ? QString::fromLatin1(stateText) : QStringLiteral("Failed: ") + shortReason);
        list->SetRowToolTip(row, reason);
        list->SetResult(row, {RowResult::Failed, QString(), reason});
        summary.Add(CBatchSummary::Failed);
        ended = true;
        break;
    }
    case Processing:
        progress.Advance(index);
        ShowProgress();
        break;
    default:
        break;
    }
    if (ended && progress.Finish(index)) {
        ShowProgress();
        if (progress.Complete()) {
            // The last finished book's full bar stays a moment (EndPauseAfterLastJob).
            if (value == Finished)
                pauseBeforeIdle = true;
            else
                SwitchMode(false);
        }
    }
    DebugLog(QStringLiteral("Item %1 state : %2\n").arg(index).arg(QLatin1String(stateText)).toStdString());
}
