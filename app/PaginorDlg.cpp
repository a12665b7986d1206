/*
 * Builds the main window, lays it out and paints it, and sits between the user and PaginorWindow,
 * the logic object that decides what happens. Clicks, shortcuts, drops and typed text go to the
 * logic as calls. The logic answers through the view methods in the second half, which copy its
 * rows, progress and summary into the widgets. Its work reaches the window's thread through Post,
 * Run and PostAfter. The widgets hold no state of their own that counts: after a change they are
 * set again from the logic. On destruction the signals are cut first, then the logic is torn down,
 * and the worker is waited for last.
 */
#include "app/PaginorDlg.h"

#include "app/AboutDlg.h"
#include "app/AdsDialog.h"
#include "app/Artwork.h"
#include "app/MyListCtrl.h"
#include "app/PromptsAdapter.h"
#include "app/SkinButton.h"
#include "app/SummaryBar.h"
#include "app/WindowPlacement.h"
#include "app/logic/SettingsStore.h"
#include "app/logic/WindowTexts.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// The smallest client area, laid out as it is: with a title bar and a
// panel it fits a 1366 x 768 screen at 125% (1093 x 614 logical pixels).
const int kMinimumWidth = 800;
const int kMinimumHeight = 520;
const int kLayoutWidth = kMinimumWidth;
const int kLayoutHeight = kMinimumHeight;
// At the smallest height, 520, the list ends at 328, this line runs from 332 to 368, and the first
// output control starts at 370. A larger value in either constant would make the line overlap the
// controls.
const int kSummaryTop = 4;         // the line under the list, below its bottom edge
const int kSummaryHeight = 36;     // two lines of text, up to the output controls

QString Text(const char* text)
{
    return QString::fromUtf8(text);
}

// Dialog units of the window's template, at 1.5 and 1.625 pixels per unit.
QRect Units(int x, int y, int width, int height)
{
    // Halves round away from zero, and position and size are rounded apart: a width of 139 units
    // is 208.5 and becomes 209 pixels, a height of 14 units is 22.75 and becomes 23.
    return QRect(static_cast<int>(std::lround(x * 1.5)), static_cast<int>(std::lround(y * 1.625)),
                 static_cast<int>(std::lround(width * 1.5)), static_cast<int>(std::lround(height * 1.625)));
}

// The label without its mnemonic mark: "&Add File(s)" is "Add File(s)".
QString WithoutMnemonic(QString text)
{
    // An ampersand goes when no other follows it, so of a pair the second goes and the first
    // stays: "Save && &Close" becomes "Save & Close". The second replacement only meets pairs left
    // over from longer runs.
    return text.remove(QRegularExpression(QStringLiteral("&(?!&)"))).replace(QLatin1String("&&"), QLatin1String("&"));
}

// The logic works with std::string paths, so Qt's strings are turned into UTF-8 here, in the same
// order and with nothing dropped.
std::vector<std::string> Paths(const QStringList& paths)
{
    std::vector<std::string> converted;
    for (const QString& path : paths)
        converted.push_back(path.toStdString());
    return converted;
}

} // namespace

// Takes an engine and prompts from the caller, or makes the usual ones when it is given null. The
// order of the body matters: the logic needs the adapter and the store, the controls need the
// logic's options, and the three calls at the end need every control in place.
CPaginorDlg::CPaginorDlg(std::unique_ptr<ZazoVaviEng> ownEngine, std::shared_ptr<CUserPrompts> ownPrompts,
                         QWidget* parent)
    : QDialog(parent)
    , engine(ownEngine ? std::move(ownEngine) : std::make_unique<ZazoVaviEng>())
    , prompts(ownPrompts ? std::move(ownPrompts) : std::make_shared<CDesktopPrompts>())
    , icon(WindowIcon())
{
    promptsAdapter = std::make_unique<CPromptsAdapter>(*prompts, *this);
    store = UserSettingsStore();
    // The logic receives references to the engine, the adapter, the store and this window, so all
    // of them must outlive its last use of them.
    logic = std::make_unique<PaginorWindow>(*engine, *promptsAdapter, static_cast<WindowThread&>(*this),
                                            static_cast<WindowView&>(*this), *store);
    // A reference into the logic's own record, not a copy; it is used for the addresses of the
    // panel and the link further down.
    const COptions& options = logic->Options();

    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    QPalette panel = palette();
    panel.setColor(QPalette::Window, kPanelColour);
    setPalette(panel);
    // The template's font: "MS Shell Dlg" 8 point is 11 pixels high.
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    // This is 827 x 671 pixels, the size of a window with no kept placement; RestorePlacement
    // below may replace it.
    resize(Units(0, 0, 551, 413).size());
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    CreateControls();

    // Tab goes from control to control in reading order; the list is one stop.
    QWidget* previous = nullptr;
    // setTabOrder links two controls at a time, so the chain is built from each control and the
    // one before it. A new control has to be put in this list at its reading position.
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
        // A shortcut of the window fires whatever state the button is in, so the state is asked
        // here; during a batch the button is disabled and the key does nothing. While the folder
        // box has the focus, Delete still edits its text, because a line edit claims that key
        // first.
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
    QAction* helpEntry = helpMenu->addAction(Text(texts::kHelpEntry), this, &CPaginorDlg::OnHelp);
    helpEntry->setShortcut(QKeySequence::HelpContents);
    helpEntry->setShortcutContext(Qt::WidgetShortcut);     // the window's own F1 shortcut acts
    QAction* about = helpMenu->addAction(Text(texts::kAboutEntry), this, &CPaginorDlg::OnAbout);
    addAction(about);
    // "Books at once" and the limits of each tool are settings of the window's context menu.
    for (const auto& [text, slot] : {std::pair{texts::kBooksAtOnceEntry, &CPaginorDlg::OnBooksAtOnce},
                                     std::pair{texts::kTimeLimitEntry, &CPaginorDlg::OnTimeLimit},
                                     std::pair{texts::kMemoryLimitEntry, &CPaginorDlg::OnMemoryLimit}}) {
        auto* setting = new QAction(Text(text), this);
        connect(setting, &QAction::triggered, this, slot);
        // Actions added to the window make up its context menu, in the order they are added, and
        // RowMenu appends the same list to the menu of a row.
        addAction(setting);
    }
    // And which EPUB the books become, one choice of two.
    epubVersionMenu = new QMenu(Text(texts::kEpubVersionMenu), this);
    auto* versions = new QActionGroup(epubVersionMenu);
    for (const auto& [text, version] : {std::pair{texts::kEpub3Entry, EpubVersion::Epub3},
                                        std::pair{texts::kEpub2Entry, EpubVersion::Epub2}}) {
        QAction* choice = epubVersionMenu->addAction(Text(text));
        choice->setCheckable(true);
        choice->setData(static_cast<int>(version));
        versions->addAction(choice);
        // The version is copied into the lambda under its own name, since C++17 does not let a
        // lambda capture a structured binding directly.
        connect(choice, &QAction::triggered, this, [this, version = version] { SetEpubVersion(version); });
    }
    addAction(epubVersionMenu->menuAction());
    for (QAction* choice : epubVersionMenu->actions())
        choice->setChecked(choice->data().toInt() == static_cast<int>(logic->ChosenEpubVersion()));
    // A converting row shows its step and the time in it, a second at a time.
    auto* stepClock = new QTimer(this);
    connect(stepClock, &QTimer::timeout, this, [this] { logic->ShowSteps(); });
    // The timer is a child of the window and runs for as long as it lives, in a batch or not;
    // ShowSteps is called each second either way.
    stepClock->start(1000);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    setWindowIcon(icon);
    setWindowTitle(Text(texts::kCaption));
    // Placed before the window shows, so only a guess of its frame is possible; showEvent corrects
    // the position once the real frame exists.
    RestorePlacement(*this, COptions::LoadPlacement(*store));

    headerPicture = SkinPicture(191);
    bodyPicture = SkinPicture(192);
    rulePicture = SkinPicture(193);
    columnPicture = SkinPicture(194);
    panelPicture = SkinPicture(141);
    // Loaded before SkinButtons runs, which hands the buttons the address of this member.
    wholePicture = SkinPicture(218);

    list->SetupColumns();
    SkinButtons();

    adsPanel = new CAdsDialog(this, QString::fromStdString(options.AdsHost));
    // The panel lies exactly over the placeholder frame. LayoutControls gives both the same place
    // and height from then on, and paintEvent reckons with the placeholder alone.
    adsPanel->setGeometry(placeholder->geometry());
    adsPanel->show();

    // The output choice of the last run comes back.
    saveBeside->setChecked(logic->Output().besideSource);
    // Setting a radio button from code sends no clicked signal, so restoring the choice does not
    // run OnSaveBesideSource or OnCustomize.
    customize->setChecked(!logic->Output().besideSource);

    const QString home = QString::fromStdString(options.HomePage);
    // Both values go in with one call to arg, so a percent sign in the address, as in "%20", is
    // not taken for another placeholder. Escaping keeps a quote or an ampersand in it from
    // breaking the markup.
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(home.toHtmlEscaped(), home.toHtmlEscaped()));
    link->setToolTip(home);
    // Texts wider in this font than in the template's keep their place and grow to the right.
    for (QWidget* text : std::initializer_list<QWidget*>{saveBeside, customize, outputLabel, link, browse})
        text->resize(std::max(text->width(), text->sizeHint().width()), text->height());

    outputEdit->setText(OutputFolderText());
    // A typed folder counts as soon as the typing ends (Return, or the focus leaves).
    connect(outputEdit, &QLineEdit::editingFinished, this, [this] { logic->TakeOverOutputFolder(); });
    list->setFocus();
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &CPaginorDlg::OnListScrolled);

    // The logic has reported nothing yet, so the window asks for the first state itself: which
    // controls are enabled, the title, the summary line and the count.
    ModeChanged();
    SummaryChanged();
    // Qt holds back the resize event of a hidden window until it shows, so the first layout is
    // done by hand.
    LayoutControls(width(), height());
}

// Takes the window apart in a fixed order: signals, logic, panel, worker, placement. The logic
// must stop answering with real work before events are processed again below, or a late report
// would reach controls that are about to go.
CPaginorDlg::~CPaginorDlg()
{
    // The children go after this object: none of their signals may reach it then.
    list->verticalScrollBar()->disconnect(this);
    list->disconnect(this);
    summaryBar->disconnect(this);
    outputEdit->disconnect(this);
    // From here every report is answered "keep" and shows nothing; the settings are saved.
    logic->TearDown();
    delete adsPanel;
    // The loop below still handles events, and a resize among them runs LayoutControls, which
    // tests this pointer.
    adsPanel = nullptr;

    // A worker may be waiting for this thread to take a question; answer
    // (and ignore) its reports until it has ended.
    engine->RequestStop();
    // Waiting for the worker straight away could hang: a worker inside Run is blocked until this
    // thread takes its call from the event queue. So events are handled for up to 10 milliseconds,
    // then the thread sleeps for 5, until the worker has ended.
    while (engine->IsWorkerRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine->WaitForWorker();
    COptions::SavePlacement(*store, CurrentPlacement(*this));
}

// Creates the controls at their template positions and connects them. LayoutControls moves most of
// them later; the four list buttons keep the place given here, at 6, 165, 324 and 486 pixels from
// the left. The texts set on the skin buttons are only passing through, as SkinButtons reads and
// clears them.
void CPaginorDlg::CreateControls()
{
    addFiles = new CxSkinButton(this);
    addFiles->setText(Text(texts::kAddFiles));
    addFiles->setGeometry(Units(4, 14, 103, 26));
    removeSelected = new CxSkinButton(this);
    removeSelected->setText(Text(texts::kRemoveSelected));
    removeSelected->setGeometry(Units(216, 14, 103, 26));
    removeAll = new CxSkinButton(this);
    removeAll->setText(Text(texts::kRemoveAll));
    removeAll->setGeometry(Units(324, 14, 103, 26));
    addFolder = new CxSkinButton(this);
    addFolder->setText(Text(texts::kAddFolder));
    addFolder->setGeometry(Units(110, 14, 103, 26));
    help = new CxSkinButton(this);
    help->setText(Text(texts::kHelp));
    help->setGeometry(Units(450, 17, 24, 19));

    list = new CMyListCtrl(this);
    list->setGeometry(Units(5, 57, 345, 173));

    saveBeside = new QRadioButton(Text(texts::kSaveBeside), this);
    saveBeside->setGeometry(Units(104, 256, 139, 10));
    customize = new QRadioButton(Text(texts::kCustomize), this);
    customize->setGeometry(Units(104, 270, 52, 10));

    bar = new QProgressBar(this);
    bar->setGeometry(Units(101, 295, 189, 14));
    bar->setTextVisible(true);     // "12 of 120"
    // A first range only; ProgressChanged sets the maximum to suit the batch.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->hide();

    convertAll = new CxSkinButton(this);
    convertAll->setText(Text(texts::kConvertAll));
    convertAll->setGeometry(Units(233, 291, 96, 26));
    convertSelected = new CxSkinButton(this);
    convertSelected->setText(Text(texts::kConvertSelected));
    convertSelected->setGeometry(Units(101, 291, 120, 26));

    browse = new QPushButton(Text(texts::kBrowse), this);
    browse->setGeometry(Units(299, 269, 46, 14));
    browse->setAutoDefault(false);
    browse->setDefault(false);

    outputLabel = new QLabel(Text(texts::kOutputFolder), this);
    outputLabel->setGeometry(Units(45, 256, 52, 8));

    stop = new CxSkinButton(this);
    stop->setText(Text(texts::kStop));
    stop->setGeometry(Units(300, 295, 53, 19));
    stop->hide();

    link = new QLabel(this);
    link->setGeometry(Units(10, 326, 84, 14));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // If the label opened the link by itself, it would not send linkActivated, and OnHelp would
    // not be called.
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
    // These three filters serve eventFilter, which makes the link one Tab stop and the two radio
    // buttons together another.
    link->installEventFilter(this);
    saveBeside->installEventFilter(this);
    customize->installEventFilter(this);
    connect(list, &CMyListCtrl::PathsDropped, this, &CPaginorDlg::AddDroppedPaths);
    connect(list, &CMyListCtrl::RowCheckChanged, this, [this](int row, bool checked) {
        logic->Rows().SetChecked(row, checked);
    });
    connect(list, &CMyListCtrl::RowOpened, this, [this](int row) { logic->OpenRow(row); });
    connect(list, &CMyListCtrl::RowDetailsRequested, this, &CPaginorDlg::ShowWhy);
    connect(list, &CMyListCtrl::RowMenuRequested, this, [this](int row, const QPoint& at) {
        // popup returns at once, so nobody here can delete the menu afterwards; it deletes itself
        // when it closes.
        QMenu* menu = RowMenu(row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    connect(summaryBar, &CSummaryBar::FailedOnlyToggled, this, &CPaginorDlg::ShowFailedOnly);
    connect(summaryBar, &CSummaryBar::OpenFolderClicked, this, &CPaginorDlg::OpenOutputFolder);
}

// Moves each button's label out of sight and gives it its pictures. Buttons in the header are
// drawn over the header picture, the three beside the progress bar over the plain panel colour.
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
        // This has to follow the emptied text: setText replaces the shortcut with the mnemonic of
        // the new text, and an empty one has none, so a shortcut set earlier would be lost.
        skin.button->setShortcut(QKeySequence::mnemonic(label));
        skin.button->SetSkin(skin.normal, skin.pressed, skin.hover, skin.normal);
        if (skin.onPicture)
            skin.button->SetBackground(&wholePicture);
        else
            skin.button->SetBackground(kPanelColour);
    }
}

// Finds a control by its number, or gives null for a number not listed. AdsPlaceholder yields the
// frame beneath the advertisement panel, not the panel itself.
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

// Places everything for a client area of the given size, treating a smaller one as 800 x 520. The
// panel keeps its width at the right edge, the list takes the width that is left, and the controls
// below keep their distance from the bottom. Controls that are null are passed over.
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
        // At 800 x 520 with a frame 245 wide, the list is 540 wide and 236 high. It ends at 545,
        // five pixels before the frame at 550.
        list->setGeometry(5, 92, w - placeholder->width() - 15, h - 284);
        list->ResizeColumns();
        if (summaryBar)
            summaryBar->setGeometry(list->x(), list->y() + list->height() + kSummaryTop, list->width(), kSummaryHeight);
    }
    // The output and convert controls stay under the list: where they are at
    // the smallest width, moved by half of what the list has grown.
    const int shift = (w - kLayoutWidth) / 2;
    // The offsets below are measured back from this point. At a width of 1000 the shift is 100, so
    // "save beside" moves from 113 to 213 while the list has grown by 200.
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
        // Read after the loop above, since it needs the new place of the radio button. At 800 the
        // button starts at 113; 78 wide, it ends at 191, so the box starts at 195 instead of 192
        // and still ends at 401, nine pixels before "Browse...". A wider text takes more from the
        // box.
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
        // Later shows leave the window where the user has put it.
        placedOnScreen = true;
        KeepOnScreen(*this);
    }
}

void CPaginorDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutControls(width(), height());
}

// Paints the background from pictures stretched to the areas between the controls. The order
// counts where they overlap: the body picture covers the top rule above the panel, and the bottom
// rule, drawn after it, runs across the whole width.
void CPaginorDlg::paintEvent(QPaintEvent* event)
{
    // The child controls are left out, so the background never paints over them.
    QRegion area = event->region();
    for (QWidget* control : std::initializer_list<QWidget*>{list, placeholder, addFolder, outputLabel, saveBeside,
                                                             customize, outputEdit, browse, link, addFiles,
                                                             removeSelected, removeAll, help, summaryBar})
        area -= control->geometry();
    // Only the controls that are visible in this mode are left out; the place of the hidden ones
    // must be painted, or their last picture would remain.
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
    // Five pixels more on each side reach from the list's right edge to the window's edge: a frame
    // from 550 to 795 gives a picture from 545 to 800.
    painter.drawPixmap(frame.adjusted(-5, -5, 5, 5), bodyPicture);
    const int frameBottom = frame.y() + frame.height();
    painter.drawPixmap(QRect(0, frameBottom, w, 5), rulePicture);
    const QRect listArea = list->geometry();
    const int listBottom = listArea.y() + listArea.height();
    painter.drawPixmap(QRect(listArea.x(), listBottom, listArea.width(), frameBottom - listBottom), panelPicture);
}

// Acts only when the focus comes by Tab or Shift+Tab; a mouse click or a setFocus for another
// reason passes untouched. The event always goes on to the base class as well.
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
        // The focus moves with its original reason, so the other button's event comes through this
        // filter too. It stops there, because the button left behind is not checked.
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
        // The casts give null when the focus is on something that is no button, so the later tests
        // are not reached. A radio button passes neither cast and is not pressed by Enter.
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
    // A refusal leaves the window open and its exec() running; otherwise done ends that loop and
    // InitInstance goes on to return.
    if (!logic->MayClose()) {
        event->ignore();
        return;
    }
    done(QDialog::Rejected);
    event->accept();
}

// Closes the window without asking MayClose. Other visible dialogs are rejected first, so that
// their own modal loops end and do not keep this window's loop from returning.
void CPaginorDlg::CloseWindow()
{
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

void CPaginorDlg::SetEpubVersion(EpubVersion version)
{
    logic->SetEpubVersion(version);
    // The tick follows what the logic holds after the call, not the version that was asked for.
    for (QAction* choice : epubVersionMenu->actions())
        choice->setChecked(choice->data().toInt() == static_cast<int>(logic->ChosenEpubVersion()));
}

void CPaginorDlg::OnHelpButton()
{
    helpMenu->popup(help->mapToGlobal(QPoint(0, help->height())));
}

void CPaginorDlg::OnSaveBesideSource()
{
    customize->setChecked(false);
    logic->ChooseSaveBeside(true);
}

void CPaginorDlg::OnCustomize()
{
    saveBeside->setChecked(false);
    logic->ChooseSaveBeside(false);
}

// Builds a new menu for one row: the logic's entries, then the window's own actions. The caller
// has to see to its deletion; the window's actions belong to the window and survive it. The row
// number is fixed when the menu is built.
QMenu* CPaginorDlg::RowMenu(int row)
{
    auto* menu = new QMenu(this);
    for (const MenuEntry& entry : logic->RowMenu(row)) {
        QAction* action = menu->addAction(Text(entry.text), this, [this, entry, row] { logic->Run(entry.action, row); });
        if (entry.action == MenuEntry::OpenEpub)
            menu->setDefaultAction(action);
    }
    if (!menu->isEmpty())
        menu->addSeparator();
    menu->addActions(actions());     // the window's own: "About Paginor", "Books at once..."
    return menu;
}

void CPaginorDlg::AddSource(const QString& fullPath, const QString& /*fileName*/)
{
    logic->AddBook(fullPath.toStdString());
}

void CPaginorDlg::AddBooksFrom(const QStringList& paths)
{
    logic->AddNamed(Paths(paths));
}

void CPaginorDlg::AddFolderBooks(const QString& folder)
{
    logic->AddFolderBooks(folder.toStdString());
}

void CPaginorDlg::AddDroppedPaths(const QStringList& paths)
{
    logic->AddDropped(Paths(paths));
}

// --- What the logic shows ---------------------------------------------------

void CPaginorDlg::RowsAppended(int first, int count)
{
    const BookList& rows = logic->Rows();
    // AppendRow adds at the end, so first must be the list's row count before the call, and the
    // logic must already hold the new rows. With three rows in the list, first 3 and count 2 fill
    // rows 3 and 4.
    for (int row = first; row < first + count; ++row) {
        const BookRow& book = rows.Row(row);
        list->AppendRow(QString::fromStdString(book.fileName), QString::fromStdString(book.sizeText),
                        QString::fromStdString(book.folder));
        if (book.checked)
            list->SetChecked(row, true);
    }
    summaryBar->ShowCount(QString::fromStdString(logic->CountText()));
}

void CPaginorDlg::RowsRemoved(const std::vector<int>& rows)
{
    if (static_cast<int>(rows.size()) == list->rowCount()) {
        list->DeleteAllRows();
    } else {
        // The numbers are those from before the removal and must be ascending. Going backwards
        // keeps the smaller ones valid: for 1 and 3, row 3 goes first. Forwards, removing row 1
        // would turn the old row 4 into row 3.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            list->DeleteRow(*row);
    }
    summaryBar->ShowCount(QString::fromStdString(logic->CountText()));
}

void CPaginorDlg::RowChanged(int row)
{
    const BookRow& book = logic->Rows().Row(row);
    const QString status = QString::fromStdString(book.status);
    // Text, tooltip and tick are written only when they differ, so a report that leaves a row as
    // it was causes no change in the table.
    if (list->Text(row, CMyListCtrl::StatusColumn) != status)
        list->SetText(row, CMyListCtrl::StatusColumn, status);
    const QString toolTip = QString::fromStdString(book.toolTip);
    if (list->RowToolTip(row) != toolTip)
        list->SetRowToolTip(row, toolTip);
    if (list->IsChecked(row) != book.checked)
        list->SetChecked(row, book.checked);
}

// The selected rows in ascending order; selection is separate from the tick in the row's box.
std::vector<int> CPaginorDlg::HighlightedRows() const
{
    std::vector<int> rows;
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->IsRowSelected(row))
            rows.push_back(row);
    return rows;
}

int CPaginorDlg::CurrentRow() const
{
    return list->currentRow();
}

void CPaginorDlg::MakeCurrent(int row)
{
    if (row < 0 || row >= list->rowCount())
        return;
    // NoUpdate moves the current cell without touching the selection, so the rows the user has
    // highlighted stay so.
    list->selectionModel()->setCurrentIndex(list->model()->index(row, CMyListCtrl::FileColumn),
                                           QItemSelectionModel::NoUpdate);
    ScrollToRow(row);
}

void CPaginorDlg::ScrollToRow(int row)
{
    QTableWidgetItem* cell = list->item(row, CMyListCtrl::FileColumn);
    if (!cell)
        return;
    // The scroll bar reports its new value while scrollToItem is still running. The flag tells
    // OnListScrolled that the window has scrolled and not the user, so following does not change.
    scrollingToRow = true;
    list->scrollToItem(cell, QAbstractItemView::EnsureVisible);
    scrollingToRow = false;
}

void CPaginorDlg::ShowRows(int first, int last)
{
    // The last row is brought in first and the first row after it, so when the range is taller
    // than the list its beginning is what stays visible.
    ScrollToRow(last);
    ScrollToRow(first);
}

// The newest running row stays in view, unless the user has scrolled it out of view.
void CPaginorDlg::FollowRow(int row)
{
    // Kept even while following is off, because OnListScrolled needs it to notice that the user
    // has scrolled back to the running row.
    followedRow = row;
    if (following && row >= 0)
        ScrollToRow(row);
}

void CPaginorDlg::OnListScrolled()
{
    // The user's scrolling: following ends while the running row is out of view, and resumes when it is back.
    if (!scrollingToRow && followedRow >= 0)
        following = list->IsRowVisible(followedRow);
}

void CPaginorDlg::ShowOnlyRows(const std::vector<bool>& shown)
{
    // The current row stays current, and in view, when the rows come back.
    const int current = list->currentRow();
    // An empty vector shows every row. Otherwise a row past its end counts as not shown: with true
    // and false given for three rows, only row 0 remains.
    for (int row = 0; row < list->rowCount(); ++row)
        list->setRowHidden(row, !shown.empty() && !(row < static_cast<int>(shown.size()) && shown[row]));
    if (current >= 0 && !list->isRowHidden(current))
        MakeCurrent(current);
}

// Brings the controls in line with the logic's mode and output choice. The exchange of buttons
// happens only when the mode has changed; the enabling and the title at the end are done on every
// call, so a new output choice alone takes effect too.
void CPaginorDlg::ModeChanged()
{
    const bool toConverting = logic->IsConverting();
    const bool besideSource = logic->Output().besideSource;
    if (toConverting != converting) {
        // The keyboard focus goes from the convert button to " Stop" and back to that button.
        QWidget* focused = focusWidget();
        // Asked before anything is hidden, since Qt takes the focus away from a control that
        // disappears.
        const bool focusOnPair =
            toConverting ? (focused == convertAll || focused == convertSelected) : focused == stop;
        converting = toConverting;
        convertAll->setVisible(!toConverting);
        convertSelected->setVisible(!toConverting);
        stop->setVisible(toConverting);
        bar->setVisible(toConverting);
        if (toConverting) {
            // A new batch starts without a followed row and follows again, even if the user had
            // scrolled away during the last one.
            followedRow = -1;
            following = true;
        }
        if (focusOnPair) {
            QWidget* startedBy =
                logic->Batch().StartedBy() == BatchControl::Command::ConvertSelected ? convertSelected : convertAll;
            (toConverting ? static_cast<QWidget*>(stop) : startedBy)->setFocus();
        }
        const QRect convertArea = convertSelected->geometry().united(convertAll->geometry());
        update(QRect(convertSelected->geometry().topLeft(), convertArea.bottomRight()));
        // Sent before the controls below are enabled and the title is set. A receiver that wants
        // the finished look has to wait, as the "--ended" picture does with its timer.
        emit ModeSwitched(toConverting);
    }
    // Help stays at hand during a batch.
    for (QWidget* control : std::initializer_list<QWidget*>{addFiles, addFolder, removeSelected, removeAll,
                                                             saveBeside, customize})
        control->setEnabled(!toConverting);
    // The folder box and "Browse..." follow the output choice.
    for (QWidget* control : std::initializer_list<QWidget*>{outputEdit, browse})
        control->setEnabled(!toConverting && !besideSource);
    setWindowTitle(QString::fromStdString(logic->Title()));
}

// The bar and the title count books: "12 of 120".
void CPaginorDlg::ProgressChanged()
{
    const BatchProgress& progress = logic->Batch().Progress();
    // A progress bar with the range 0 to 0 shows an endless busy movement, so an empty batch
    // counts as 1.
    const int maximum = std::max(progress.Maximum(), 1);
    if (bar->maximum() != maximum)
        bar->setRange(0, maximum);
    bar->setValue(progress.Position());
    const QString count = QStringLiteral("%1 of %2").arg(progress.Done()).arg(progress.Books());
    if (bar->format() != count)
        bar->setFormat(count);
    const QString title = QString::fromStdString(logic->Title());
    if (windowTitle() != title)
        setWindowTitle(title);
}

void CPaginorDlg::SummaryChanged()
{
    const SummaryLine& line = logic->Batch().Summary();
    const QString text = QString::fromStdString(line.text);
    // A line that offers a button, or an empty one, goes to ShowSummary; text without an offer is
    // shown as a note.
    if (line.offerFailedOnly || line.offerOutputFolder || text.isEmpty())
        summaryBar->ShowSummary(text, line.offerFailedOnly, line.offerOutputFolder);
    else
        summaryBar->ShowNote(text);
    if (summaryBar->FailedOnly()->isChecked() != logic->IsFailedOnly()) {
        // The box is set to match the logic, not by the user. With its signals blocked, the change
        // does not come back as a request to ShowFailedOnly. The earlier blocking state is put
        // back afterwards.
        const bool blocked = summaryBar->FailedOnly()->blockSignals(true);
        summaryBar->FailedOnly()->setChecked(logic->IsFailedOnly());
        summaryBar->FailedOnly()->blockSignals(blocked);
    }
    summaryBar->ShowCount(QString::fromStdString(logic->CountText()));
}

std::string CPaginorDlg::TypedOutputFolder() const
{
    // The text as it stands in the box, even if the typing has not ended.
    return outputEdit->text().toStdString();
}

void CPaginorDlg::ShowOutputFolder(const std::string& folder)
{
    // setText does not send editingFinished, so a folder shown by the logic is not handed back to
    // it as a typed one.
    outputEdit->setText(QString::fromStdString(folder));
}

void CPaginorDlg::ReportHandled(int32_t event, int32_t index, int32_t value)
{
    // PaginorApp.cpp listens to this signal to know when to take its picture or close the window
    // after a batch.
    emit EngineEventHandled(event, index, value);
}

// --- The window's thread ----------------------------------------------------

bool CPaginorDlg::IsCurrent() const
{
    return QThread::currentThread() == thread();
}

void CPaginorDlg::Post(std::function<void()> work)
{
    // Queued even when called on the window's own thread, so the work runs after the current event
    // and the caller does not wait for it.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void CPaginorDlg::Run(std::function<void()> work)
{
    // Blocks the caller until the window's thread has done the work. It must not be called on that
    // thread itself, which would wait for its own queue forever; IsCurrent tells the two cases
    // apart.
    QMetaObject::invokeMethod(this, std::move(work), Qt::BlockingQueuedConnection);
}

void CPaginorDlg::PostAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    // With the window as the timer's context, the work is dropped if the window is destroyed
    // before the delay is over.
    QTimer::singleShot(delay, this, std::move(work));
}
