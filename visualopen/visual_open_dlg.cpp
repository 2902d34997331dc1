/*
 * Runs a dialog for choosing image files: a folder tree beside a thumbnail grid or a details list.
 * A folder chosen in the tree comes back through a hook to ListFolder, which stops the worker,
 * scans the folder into the model, filters, sorts and starts a new pass; worker events return as
 * queued calls on the UI thread. Both views share the current folder, the pattern state, the
 * settings and the remembered selection. OK sends the text of the name box through
 * ParseFileNameBox, which either yields files or only changes the listing. Initialize has to
 * succeed before the dialog is shown.
 */
#include "visual_open_dlg.h"

#include "codepage.h"
#include "control_command.h"
#include "debug_output.h"
#include "dir_tree.h"
#include "drop_source.h"
#include "format.h"
#include "gdi_palette.h"
#include "global_memory.h"
#include "help_service.h"
#include "image_list_view.h"
#include "q32comm.h"
#include "q32dib.h"
#include "q32fido.h"
#include "q32file.h"
#include "qvofn/strings.h"
#include "shell_namespace.h"
#include "vo_resources.h"
#include "widget_services.h"
#include "window_owner.h"

#include <QAbstractScrollArea>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "q32comm_controls.h"

namespace qlm::vo {

namespace {

constexpr UINT kIdsTitle = 101;
constexpr UINT kIdsPathNotFound = 110;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The tool buttons' pictures in the icon-button class's format.
const char* ButtonText(int id) {
    switch (id) {
    case kIdBack: return "99;0,0,24,22;100;0,0,16,15;99;0,0,24,22;100;0,0,16,15";
    case kIdUp: return "99;24,0,24,22;100;16,0,16,15;99;24,0,24,22;100;16,0,16,15";
    case kIdRefresh: return "99;48,0,24,22;100;32,0,16,15;99;48,0,24,22;100;32,0,16,15";
    case kIdViewMenu: return "99;72,0,36,22;100;48,0,24,15;99;72,0,36,22;100;48,0,24,15";
    default: return "99;108,0,24,22;100;72,0,16,15;99;108,0,24,22;100;72,0,16,15";
    }
}

// Adds a slash only where one is missing: "/pics" and "a.png" give "/pics/a.png", "/" and "a.png"
// give "/a.png". An empty folder leaves the name as it is.
std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Changes ASCII letters only, so the bytes of multi-byte characters stay as they are.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

std::string Trimmed(std::string text) {
    qfdRemoveBlanks(text);
    return text;
}

// The grid knows no dialog, so the way back goes from the grid object to its window and from there
// to the dialog pointer that BuildControls stored as the window's user data. Without either the
// event is answered with 0.
LONG GridCallback(HIIO object, int event, std::intptr_t parameter, void* pointer) {
    auto* window = reinterpret_cast<QWidget*>(q32IIOAction(object, kIioWindow, 0, nullptr));
    auto* dialog = window ? reinterpret_cast<CVisualOpenDlg*>(GetWindowUserData(window)) : nullptr;
    return dialog ? dialog->OnGridEvent(event, parameter, pointer) : 0;
}

} // namespace

// An id without a string gives an empty text, never a null pointer; the view menu relies on this
// to fall back to its built-in names.
std::string VoString(UINT id) {
    const char* text = VisualOpenStrings().Find(id);
    return text ? text : "";
}

// The worker receives the model's address here but has no thread yet; that comes with Initialize.
// A null registry key is turned into an empty string, because a std::string cannot be built from a
// null pointer.
CVisualOpenDlg::CVisualOpenDlg(int templateId, QWidget* parent, const char* regKey, int cacheSize,
                               VisualOpenCallback callback, int callbackValue)
    : QDialog(parent), m_templateId(templateId), m_regKey(regKey ? regKey : ""),
      m_cacheSize(cacheSize), m_callback(callback), m_callbackValue(callbackValue),
      m_worker(std::make_unique<ThumbnailWorker>(&m_model)) {
    setObjectName("VisualOpenDlg");
    setWindowTitle(QString::fromStdString(VoString(kIdsTitle)));
    setSizeGripEnabled(true);
    if (templateId == kTemplateModeless) setWindowFlag(Qt::WindowMaximizeButtonHint, true);
}

// The order matters: the pass is stopped and the hooks are cut first, so that neither the tree nor
// the model calls into a dialog that is being taken down, and the placeholder is freed only after
// the worker's thread has been joined.
CVisualOpenDlg::~CVisualOpenDlg() {
    StopThumbnails();
    if (m_tree) {
        m_tree->onListFolder = nullptr;
        m_tree->onRootSelected = nullptr;
    }
    // The column order is read from the details list, which exists only once Initialize has built
    // the controls.
    if (m_initialised) SaveSettings();
    m_model.onPassEnded = nullptr;
    m_model.onIconWanted = nullptr;
    m_model.onPictureArrived = nullptr;
    // The worker ends here, before the model and the controls go.
    m_worker.reset();
    if (m_placeholder) buf32Free(m_placeholder);
    if (m_filters) FilterAction(m_filters, kFilterFree, 0);
    if (!m_helpFile.empty()) WinHelp(HwndFromWidget(this), m_helpFile, HELP_QUIT, 0);
}

// A second call returns at once. The template id must be set before the first, as RunModal and
// CreateModeless do, because m_modal is derived from it here and decides which buttons are built.
// The same holds for the multi-select, read-only and help flags. The thread and the filter handle
// are made before the controls, so a failure leaves no half-built window behind.
bool CVisualOpenDlg::Initialize() {
    if (m_initialised) return true;
    m_modal = m_templateId == kTemplateModal;
    if (!m_worker->Start()) return false;
    m_filters = FilterAction(0, kFilterCreate, 0x20000000);
    if (!m_filters) return false;
    BuildControls();
    FillTypeFilters();
    m_placeholder = MakePlaceholder();
    m_model.SetPlaceholder(m_placeholder);
    // Worker events come to the UI thread.
    m_model.onPassEnded = [this](unsigned generation) {
        QMetaObject::invokeMethod(this, [this, generation] { OnPassEnded(generation); },
                                  Qt::QueuedConnection);
    };
    m_model.onIconWanted = [this](unsigned generation, int index) {
        QMetaObject::invokeMethod(this, [this, generation, index] { MakeIcon(generation, index); },
                                  Qt::QueuedConnection);
    };
    m_model.onPictureArrived = [this] {
        QMetaObject::invokeMethod(this, [this] { RepaintGrid(); },
                                  Qt::QueuedConnection);
    };
    m_model.SetGridSettings(GridCallback, (m_flags & kVoMultiSelect) != 0, !m_modal);
    m_model.SetLook(m_settings.thumbnailSize, m_background);
    m_model.AttachGrid(m_gridWindow);
    if (!m_title.empty()) setWindowTitle(QString::fromStdString(m_title));
    if (!m_modal) setWindowIcon(VoWindowIcon());
    m_initialised = true;
    return true;
}

// Needs m_modal and m_flags to be settled. The modeless dialog gets two more tool buttons, refresh
// and keep opening. The tree's hooks are set last, when the controls they use exist.
void CVisualOpenDlg::BuildControls() {
    InitIButtonDLL();
    const ModuleBitmapLoader bitmaps = [](UINT id) { return VoBitmap(id); };
    auto* top = new QHBoxLayout;
    m_lookIn = new QComboBox(this);
    m_lookIn->setEditable(true);
    m_lookIn->setInsertPolicy(QComboBox::NoInsert);
    m_lookIn->setMinimumWidth(160);
    SetDlgCtrlID(m_lookIn, kIdLookIn);
    // The filter handles Enter and the loss of focus in the look-in edit; see eventFilter.
    m_lookIn->lineEdit()->installEventFilter(this);
    top->addWidget(m_lookIn, 1);
    // One id serves as control id, as string id of the tool tip and as the command that
    // customEvent receives.
    auto button = [&](int id, DWORD style) {
        QWidget* b = CreateQ32CommControl("QN32IconBtn", this, id, ButtonText(id), style, bitmaps);
        b->setToolTip(QString::fromStdString(VoString(UINT(id))));
        b->setFixedSize(id == kIdViewMenu ? 36 : 24, 22);
        return b;
    };
    m_backButton = button(kIdBack, 0);
    m_upButton = button(kIdUp, 0);
    top->addWidget(m_backButton);
    top->addWidget(m_upButton);
    if (!m_modal) top->addWidget(button(kIdRefresh, 0));
    top->addWidget(button(kIdViewMenu, 0));
    top->addStretch();
    if (!m_modal) {
        m_keepButton = button(kIdKeepOpening, kIbsCheck | kIbsPushLike);
        top->addWidget(m_keepButton);
    }
    // The history is empty at the start; ListFolder enables the button when it records the first
    // folder.
    m_backButton->setEnabled(false);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    m_tree = new CDirTreeWnd(splitter);
    m_tree->setMinimumWidth(80);
    SetDlgCtrlID(m_tree, kIdTree);
    m_pane = new QStackedWidget(splitter);
    m_gridHost = new QWidget(m_pane);
    SetDlgCtrlID(m_gridHost, kIdGrid);
    auto* hostLayout = new QVBoxLayout(m_gridHost);
    hostLayout->setContentsMargins(2, 2, 2, 2);
    m_gridWindow = q32CreateIIOWindow(m_gridHost);
    // GridCallback finds the dialog through this value, so grid events before this line would be
    // answered with 0.
    SetWindowUserData(m_gridWindow, reinterpret_cast<std::intptr_t>(this));
    hostLayout->addWidget(m_gridWindow);
    m_list = new CImageListView(m_pane, (m_flags & kVoMultiSelect) != 0);
    SetDlgCtrlID(m_list, kIdList);
    m_pane->addWidget(m_gridHost);
    m_pane->addWidget(m_list);
    splitter->addWidget(m_tree);
    splitter->addWidget(m_pane);
    splitter->setStretchFactor(1, 1);
    // The tree is wide enough for the names of a few nested folders.
    m_tree->setMinimumWidth(160);
    splitter->setSizes({230, 410});

    auto* bottom = new QGridLayout;
    auto* nameLabel = new QLabel(Q(VoString(2003)), this);
    m_fileName = new QLineEdit(this);
    SetDlgCtrlID(m_fileName, kIdFileName);
    nameLabel->setBuddy(m_fileName);
    auto* typeLabel = new QLabel(Q(VoString(2004)), this);
    m_types = new QComboBox(this);
    SetDlgCtrlID(m_types, kIdTypes);
    typeLabel->setBuddy(m_types);
    m_openButton = new QPushButton(Q(VoString(IDOK)), this);
    m_openButton->setDefault(true);
    m_openButton->setAutoDefault(true);
    SetDlgCtrlID(m_openButton, IDOK);
    auto* cancel = new QPushButton(Q(VoString(IDCANCEL)), this);
    SetDlgCtrlID(cancel, IDCANCEL);
    m_helpButton = new QPushButton(Q(VoString(2401)), this);
    SetDlgCtrlID(m_helpButton, kIdHelp);
    m_readOnlyBox = new QCheckBox(Q(VoString(2301)), this);
    SetDlgCtrlID(m_readOnlyBox, kIdReadOnly);
    bottom->addWidget(nameLabel, 0, 0);
    bottom->addWidget(m_fileName, 0, 1);
    bottom->addWidget(m_openButton, 0, 2);
    bottom->addWidget(typeLabel, 1, 0);
    bottom->addWidget(m_types, 1, 1);
    bottom->addWidget(cancel, 1, 2);
    bottom->addWidget(m_readOnlyBox, 2, 1);
    bottom->addWidget(m_helpButton, 2, 2);
    bottom->setColumnStretch(1, 1);
    m_readOnlyBox->setVisible((m_flags & kVoReadOnly) != 0);
    m_helpButton->setVisible((m_flags & kVoShowHelp) != 0);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);
    resize(720, 480);
    setMinimumSize(520, 360);

    m_viewMenu = new QMenu(this);
    // Items named by the string table, the sizes by their own text.
    auto addGroup = [this](std::initializer_list<std::pair<UINT, const char*>> items, QMenu* menu) {
        auto* group = new QActionGroup(menu);
        for (const auto& [id, text] : items) {
            const std::string named = VoString(id);
            QAction* action = menu->addAction(named.empty() ? QString::fromUtf8(text) : Q(named));
            action->setCheckable(true);
            action->setData(id);
            group->addAction(action);
            // Copied to a plain variable because lambdas could not capture structured bindings
            // before C++20.
            const UINT command = id;
            connect(action, &QAction::triggered, this, [this, command] { OnViewCommand(command); });
        }
    };
    addGroup({{kCmdThumbnails, "Thumbnail"}, {kCmdList, "List"}}, m_viewMenu);
    m_viewMenu->addSeparator();
    addGroup({{kCmdByName, "By Name"}, {kCmdByFileType, "By File Type"}, {kCmdBySize, "By Size"},
              {kCmdByDate, "By Date"}, {kCmdByDimension, "By Dimension"}, {kCmdByImageType, "By Image Type"}},
             m_viewMenu);
    m_viewMenu->addSeparator();
    addGroup({{kCmdAscending, "Ascending"}, {kCmdDescending, "Descending"}}, m_viewMenu);
    m_viewMenu->addSeparator();
    QMenu* sizes = m_viewMenu->addMenu(Q(VoString(1530)));
    // The ids must run in the order of kThumbnailSizes: OnViewCommand takes the distance from
    // kCmdSize32 as the index, so "64 x 64" with kCmdSize32 + 2 selects entry 2.
    addGroup({{kCmdSize32, "32 x 32"}, {kCmdSize32 + 1, "48 x 48"}, {kCmdSize32 + 2, "64 x 64"},
              {kCmdSize32 + 3, "80 x 80"}, {kCmdSize32 + 4, "96 x 96"}, {kCmdSize32 + 5, "128 x 128"}},
             sizes);

    connect(m_openButton, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_helpButton, &QPushButton::clicked, this, [this] {
        WinHelp(HwndFromWidget(this), m_helpFile, HELP_CONTEXT, m_helpContext);
    });
    // The activated signal comes only from the user's choice. Calls of setCurrentIndex elsewhere
    // in this class do not run OnTypeChange and have to apply the filter themselves.
    connect(m_types, &QComboBox::activated, this, [this] { OnTypeChange(true); });
    connect(m_lookIn, &QComboBox::activated, this, [this](int index) {
        GoTo(m_lookIn->itemText(index).toStdString());
    });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { NameBoxFromList(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });
    // A click on the column already sorted by turns the order round; another column keeps the
    // present order and changes only the key.
    m_list->onSortColumn = [this](UINT key) {
        if (key == m_settings.sortKey)
            m_settings.order = m_settings.order == kCmdAscending ? kCmdDescending : kCmdAscending;
        m_settings.sortKey = key;
        SortNow();
        UpdateMenuChecks();
    };
    m_tree->onListFolder = [this](const std::string& folder) {
        // The filter state the listing starts from.
        const bool allFiles = m_patternMode ? m_pattern == "*.*" : m_types->currentIndex() == 0;
        SetFilterState(allFiles ? 2 : 0);
        ListFolder(folder);
    };
    m_tree->onRootSelected = [this](bool root) { m_upButton->setEnabled(!root); };
}

// Position i in the type box and in m_filterPatterns must mean the same filter, so a missing
// display text or pattern is stored as an empty string instead of being skipped. The first filter
// also supplies the patterns that Scan uses for every folder.
void CVisualOpenDlg::FillTypeFilters() {
    const int count = int(FilterAction(m_filters, kFilterCount, 0));
    m_filterPatterns.clear();
    for (int i = 0; i < count; ++i) {
        const auto* display = reinterpret_cast<const char*>(FilterAction(m_filters, kFilterDisplay, i));
        const auto* pattern = reinterpret_cast<const char*>(FilterAction(m_filters, kFilterPattern, i));
        m_types->addItem(QString::fromUtf8(display ? display : ""));
        m_filterPatterns.push_back(pattern ? pattern : "");
    }
    if (count > 0) m_types->setCurrentIndex(0);
    m_allImagesPattern = m_filterPatterns.empty() ? std::string() : m_filterPatterns[0];
    m_listedPattern = m_allImagesPattern.empty() ? std::string() : ListedPattern(m_allImagesPattern);
}

// Returns 0 when the dialog could not be set up, which differs from both IDOK and IDCANCEL.
int CVisualOpenDlg::RunModal() {
    m_templateId = kTemplateModal;
    if (!Initialize()) return 0;
    const int answer = exec();
    return answer == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Returns as soon as the window is shown; the chosen files are passed on later, by the callback in
// OnOK.
bool CVisualOpenDlg::CreateModeless() {
    m_templateId = kTemplateModeless;
    if (!Initialize()) return false;
    setModal(false);
    if (parentWidget()) qlm::KeepAboveOwner(this, parentWidget());
    show();
    return true;
}

int CVisualOpenDlg::SetCacheSize(int size) {
    // No cache provider is installed: the size is only kept.
    m_cacheSize = size;
    return 1;
}

// The settings are read at each show, because the modeless dialog is hidden and shown again rather
// than rebuilt. Only the first show goes to the initial folder, or to the desktop when that is
// empty or no folder.
void CVisualOpenDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    LoadSettings();
    if (m_initialising) {
        m_initialising = false;
        std::string folder = m_initialFolder;
        if (folder.empty() || !QFileInfo(QString::fromStdString(folder)).isDir())
            folder = ShellNamespace().DesktopPath();
        m_tree->GoToPath(folder);
        m_tree->setFocus();
    }
}

// The stored values are read into a copy and sent through OnViewCommand one by one, so that views,
// model and menu follow. Assigning the copy to m_settings first would make OnViewCommand see no
// change and return early.
void CVisualOpenDlg::LoadSettings() {
    VoSettings loaded = m_settings;
    qlm::vo::LoadSettings(m_regKey, &loaded);
    m_settings.recentFolders = loaded.recentFolders;
    // Refilling an editable combo box changes its edit text, so the text is saved and put back,
    // with signals blocked meanwhile.
    m_lookIn->blockSignals(true);
    const QString shown = m_lookIn->lineEdit()->text();
    m_lookIn->clear();
    for (const std::string& folder : m_settings.recentFolders)
        m_lookIn->addItem(QString::fromStdString(folder));
    m_lookIn->lineEdit()->setText(shown);
    m_lookIn->blockSignals(false);
    OnViewCommand(loaded.layout);
    OnViewCommand(loaded.sortKey);
    OnViewCommand(loaded.order);
    // A size that is not in the table gives the table's length as index. With six sizes that is
    // kCmdSize32 + 6, which OnViewCommand ignores, and the present size stays.
    const auto size = std::find(std::begin(kThumbnailSizes), std::end(kThumbnailSizes), loaded.thumbnailSize);
    OnViewCommand(kCmdSize32 + UINT(size - std::begin(kThumbnailSizes)));
    m_list->SetColumnOrder(loaded.columnOrder);
    m_settings.columnOrder = loaded.columnOrder;
    UpdateMenuChecks();
}

// The user can change the columns in the list itself, so their order is fetched just before
// saving.
void CVisualOpenDlg::SaveSettings() {
    m_settings.columnOrder = m_list->ColumnOrder();
    qlm::vo::SaveSettings(m_regKey, m_settings);
}

// The search for child actions goes down into the size submenu as well. Separators and the
// submenu's own entry carry no data and so have id 0.
void CVisualOpenDlg::UpdateMenuChecks() {
    const UINT sizeId = kCmdSize32 + UINT(std::find(std::begin(kThumbnailSizes), std::end(kThumbnailSizes),
                                                    m_settings.thumbnailSize) -
                                          std::begin(kThumbnailSizes));
    for (QAction* action : m_viewMenu->findChildren<QAction*>()) {
        const UINT id = action->data().toUInt();
        action->setChecked(id == m_settings.layout || id == m_settings.sortKey ||
                           id == m_settings.order || id == sizeId);
    }
}

// A scroll area paints its content on the viewport, so updating the outer widget would not redraw
// the pictures. The update is only scheduled, which lets several arriving pictures share a
// repaint.
void CVisualOpenDlg::RepaintGrid() {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(m_gridWindow)) area->viewport()->update();
}

// Holds the UI thread until the worker has stopped, for at most the 1000 ms that Stop waits.
void CVisualOpenDlg::StopThumbnails() {
    if (m_worker) m_worker->Stop();
}

// No pass runs while the details list is shown, since only the grid displays thumbnails. The
// generation is read at this moment, so scanning, filtering and sorting have to be finished before
// the call.
void CVisualOpenDlg::StartThumbnails() {
    if (m_worker && !ListShown()) m_worker->StartPass(m_model.Generation());
}

// Reached from the tree's hook and, for the same folder, directly from ParseFileNameBox. The
// worker is stopped before anything else changes, and what belongs to the old listing is dropped:
// the remembered selection, the filled details list and the requested item.
void CVisualOpenDlg::ListFolder(const std::string& folder) {
    StopThumbnails();
    m_rememberedSelection.clear();
    m_list->SetFilled(false);
    // An index asked for in the old listing would point at some other file in the new one.
    m_worker->RequestIndex(-1);
    ReadControls();
    // Only a real move by the user is recorded. Going from /a to /b puts /a at the front of the
    // history; going back to /a, refreshing or listing the same folder again records nothing.
    if (!m_initialising && !m_historyNavigation && !m_refreshing && !m_currentFolder.empty() &&
        folder != m_currentFolder) {
        m_backHistory.insert(m_backHistory.begin(), m_currentFolder);
        m_backButton->setEnabled(true);
    }
    // Trailing slashes are cut so that paths compare equal: "/pics/" becomes "/pics", while the
    // root "/" keeps its single character.
    m_currentFolder = folder;
    while (m_currentFolder.size() > 1 && m_currentFolder.back() == '/') m_currentFolder.pop_back();
    m_lookIn->lineEdit()->setText(QString::fromStdString(m_currentFolder));
    if (m_currentFolder.empty()) {
        m_model.Clear();
        m_list->clear();
        return;
    }
    // Pattern mode of a custom list filters the details list only.
    if (m_patternMode && m_customPatternActive) m_patternMode = false;
    // Outside pattern mode a pattern left from an earlier folder must not narrow this one.
    if (!m_patternMode) m_pattern = "*.*";
    m_model.Scan(m_currentFolder, m_listedPattern, m_allImagesPattern);
    m_model.SetLook(m_settings.thumbnailSize, m_background);
    ApplyFilter(false, m_patternMode);
    // Sorting comes before the pass starts: StartPass marks the worker as busy at once, and
    // SortNow leaves the model alone while it is.
    SortNow();
    StartThumbnails();
}

// No selection (index -1) or an index without a pattern gives an empty string.
std::string CVisualOpenDlg::SelectedFilterPattern() const {
    const int index = m_types->currentIndex();
    return index >= 0 && std::size_t(index) < m_filterPatterns.size() ? m_filterPatterns[std::size_t(index)]
                                                                        : std::string();
}

std::string CVisualOpenDlg::SelectedListedPattern() const {
    return m_types->currentIndex() == 0 ? m_listedPattern : SelectedFilterPattern();
}

// With patternFlag set, the names that a search of the folder finds are shown; otherwise the
// extensions of the selected type decide. The model keeps all its items and only changes which are
// shown, so a later filter can bring hidden ones back.
void CVisualOpenDlg::ApplyFilter(bool onlyIfChanged, bool patternFlag) {
    if (m_model.Count() > 0 && !(onlyIfChanged && m_model.ShownCount() == m_model.Count())) {
        if (patternFlag && !onlyIfChanged) {
            const std::vector<std::string> found = SearchFolder(m_currentFolder, m_pattern);
            m_model.ShowOnly([&](const CImageInfo& item) {
                return std::find(found.begin(), found.end(), item.name) != found.end();
            });
        } else if (!onlyIfChanged) {
            if (m_types->currentIndex() < 0) {
                m_model.ShowOnly([](const CImageInfo&) { return false; });
                return;
            }
            const std::string pattern = SelectedListedPattern();
            m_model.ShowOnly([&](const CImageInfo& item) { return ExtensionInPattern(item.name, pattern); });
        } else {
            const bool all = m_patternMode;
            const std::string pattern = m_listedPattern;
            m_model.ShowOnly([&](const CImageInfo& item) {
                return all || MatchFilter(item.name, pattern, pattern, nullptr);
            });
        }
    }
    // The details list reads the folder by itself and does not follow the model. It is marked as
    // out of date and refilled now if visible, else when OnViewCommand next switches to it.
    m_list->SetFilled(false);
    if (ListShown()) FillDetails();
}

// Three sources are tried in turn. A custom list such as "*.bmp;*.png" becomes the filter
// "*.BMP;*.PNG" over a search for everything; the selected type filters a search for everything
// too; in pattern mode the typed pattern is searched for and the listed image patterns filter the
// result.
void CVisualOpenDlg::FillDetails() {
    std::string filterText;
    std::string search = "*.*";
    if (m_customPatternActive) {
        filterText = Upper(m_customPattern);
        m_patternMode = false;
    } else if (!m_patternMode) {
        if (m_types->currentIndex() < 0) {
            m_list->clear();
            return;
        }
        filterText = SelectedListedPattern();
    } else {
        filterText = m_listedPattern;
        search = m_pattern;
    }
    m_list->FillList(m_currentFolder, search, filterText);
    m_list->SortRows(m_settings.sortKey, m_settings.order);
}

// The worker addresses items by index, so the model is not reordered under a running pass;
// OnPassEnded sorts it then by the settings in force at that time. The details list has no part in
// the pass and is sorted at once.
void CVisualOpenDlg::SortNow() {
    if (m_list->Filled()) m_list->SortRows(m_settings.sortKey, m_settings.order);
    if (!m_worker->Busy()) m_model.Sort(m_settings.sortKey, m_settings.order);
}

// The selection is kept as names, not as indices, so it survives sorting and refiltering.
void CVisualOpenDlg::RestoreSelection() {
    m_model.SelectNames(m_rememberedSelection);
}

void CVisualOpenDlg::OnPassEnded(unsigned generation) {
    // A listing, layout or sort change since the pass began made it stale.
    if (generation != m_model.Generation()) return;
    // From here on, a return to the grid or a change of type only restores the selection and needs
    // no new pass.
    m_model.SetAllMade(true);
    m_model.Sort(m_settings.sortKey, m_settings.order);
    RestoreSelection();
    RepaintGrid();
}

// Runs on the UI thread some time after the worker asked. An empty name means there is no such
// item any more. The theme's icon for the file's MIME type is preferred, then the platform's icon
// for the file; the drawn icon goes through a DIB into a buffer.
void CVisualOpenDlg::MakeIcon(unsigned generation, int index) {
    const CImageInfo item = m_model.Item(index);
    if (item.name.empty()) return;
    const QString path = QString::fromStdString(Join(m_currentFolder, item.name));
    QIcon icon = QIcon::fromTheme(QMimeDatabase().mimeTypeForFile(path).iconName());
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileInfo(path));
    const HGLOBAL dib = qfdGenerateThumbnailFromIcon(nullptr, HwndFromWidget(this), icon, kThumbnailBox, 0);
    HBUF buffer = 0;
    HPALETTE palette = 0;
    // Besides 0, the values -1 and -2 are not handles either, so they are neither converted nor
    // freed.
    if (dib != 0 && dib != HGLOBAL(-1) && dib != HGLOBAL(-2)) {
        if (!q32DIBToBuf(dib, &buffer, &palette)) buffer = 0;
        GlobalFree(dib);
    }
    // Called even without a buffer, with 0 in its place. The buffer and the palette still belong
    // to this method and are freed right after, so the model must not hold on to these handles.
    m_model.SetIconPicture(generation, index, buffer, palette);
    if (buffer) buf32Free(buffer);
    if (palette) DeleteObject(palette);
    RepaintGrid();
}

// One entry point for the menu, the stored settings and nothing but ids: layout, sort key, order
// or size. A value already in force returns early and saves the sorting or the new pass.
void CVisualOpenDlg::OnViewCommand(UINT id) {
    if (id == kCmdThumbnails || id == kCmdList) {
        // The page is set even when the layout is unchanged, because at the first show the stored
        // layout can equal the member while the pane still has its first page up.
        if (id == m_settings.layout) return ShowView(id);
        m_settings.layout = id;
        if (id == kCmdList) StopThumbnails();
        ShowView(id);
        if (id == kCmdThumbnails) {
            // If the last pass was cut short by a switch to the list, a new one is started; the
            // worker passes over items that are already done.
            if (m_model.AllMade()) {
                m_model.Sort(m_settings.sortKey, m_settings.order);
                RestoreSelection();
            } else {
                StartThumbnails();
            }
        } else {
            // The list is filled only when first needed for a folder or filter, so browsing in the
            // grid does not pay for it.
            if (!m_list->Filled()) FillDetails();
            m_list->SortRows(m_settings.sortKey, m_settings.order);
            m_list->SelectNames(m_rememberedSelection);
            m_list->setFocus();
        }
    } else if (id >= kCmdByName && id <= kCmdByImageType) {
        if (id == m_settings.sortKey) return;
        m_settings.sortKey = id;
        SortNow();
    } else if (id == kCmdAscending || id == kCmdDescending) {
        if (id == m_settings.order) return;
        m_settings.order = id;
        SortNow();
    } else if (id >= kCmdSize32 && id < kCmdSize32 + 6) {
        const int size = kThumbnailSizes[id - kCmdSize32];
        if (size == m_settings.thumbnailSize) return;
        // No new pass is needed: the worker reads pictures for the fixed box of 128 and never
        // learns the displayed size.
        m_settings.thumbnailSize = size;
        m_model.SetLook(size, m_background);
    }
    UpdateMenuChecks();
}

void CVisualOpenDlg::ShowView(UINT layout) {
    m_pane->setCurrentWidget(layout == kCmdList ? static_cast<QWidget*>(m_list) : m_gridHost);
}

// Counterpart of WriteControls, which writes the read-only box and the name together. Code that
// changes m_fileNameText calls this first, or the later write would put back an outdated tick.
void CVisualOpenDlg::ReadControls() {
    // A hidden box is not the user's answer.
    m_readOnly = (m_flags & kVoReadOnly) && m_readOnlyBox->isChecked() ? 1 : 0;
    m_fileNameText = m_fileName->text().toStdString();
}

void CVisualOpenDlg::WriteControls() {
    m_readOnlyBox->setChecked(m_readOnly != 0);
    m_fileName->setText(QString::fromStdString(m_fileNameText));
}

// One name as it is, several each quoted and followed by a blank.
void CVisualOpenDlg::NamesToBox(const std::vector<std::string>& names) {
    // The names a.png and b.png give "a.png" "b.png" with a blank after each, the form that
    // ParseFileNameBox takes apart again. With no name selected the text stays, so a typed name is
    // not wiped out when the selection is emptied.
    if (names.size() == 1) {
        m_fileNameText = names[0];
    } else if (names.size() > 1) {
        m_fileNameText.clear();
        for (const std::string& name : names) m_fileNameText += "\"" + name + "\" ";
    }
    m_rememberedSelection = names;
    WriteControls();
}

void CVisualOpenDlg::NameBoxFromGrid() {
    m_rememberedSelection.clear();
    ReadControls();
    NamesToBox(m_model.SelectedNames());
}

void CVisualOpenDlg::NameBoxFromList() {
    if (m_restoringSelection) return;
    ReadControls();
    NamesToBox(m_list->SelectedNames());
}

// What the result means depends on the event: a length, a yes or no, or nothing of interest.
// Events not handled here get 0.
LONG CVisualOpenDlg::OnGridEvent(int event, std::intptr_t parameter, void* pointer) {
    switch (event) {
    case kIioEventBeginDrag:
        // Dragging files out is possible only from the modeless dialog; the event counts as
        // handled in both cases.
        if (!m_modal) BeginDrag();
        return 1;
    case kIioEventRestoreSelection: RestoreSelection(); return 0;
    case kIioEventDoubleClick:
        // Queued, because OnOK can close or hide the dialog, which should not happen while the
        // grid is still inside its own event handling.
        QMetaObject::invokeMethod(this, [this] { OnOK(); }, Qt::QueuedConnection);
        return 0;
    case kIioEventSelectionChanged: NameBoxFromGrid(); return 0;
    case kIioEventWantItem: {
        // An item that is not in the model any more gives a negative index and must not replace a
        // valid request.
        const int index = m_model.IndexOf(LONG(parameter));
        if (index >= 0) m_worker->RequestIndex(index);
        return 0;
    }
    case kIioEventKeyDown:
        if (parameter == 65 && (m_flags & kVoMultiSelect)) {
            m_model.SelectAll();
            NameBoxFromGrid();
        }
        return 0;
    case kIioEventDataSize: return 840;
    // Must agree with the text written for kIioEventTipText, where each & is doubled: "A&B" has 3
    // characters and is reported as 4. The closing zero is not counted.
    case kIioEventTipLength: {
        const std::string tip = m_model.TipText(LONG(parameter));
        return LONG(tip.size() + std::count(tip.begin(), tip.end(), '&'));
    }
    case kIioEventTipText: {
        std::string doubled;
        for (char c : m_model.TipText(LONG(parameter))) doubled += c == '&' ? std::string("&&") : std::string(1, c);
        // Writes the closing zero too, so the caller's buffer needs one byte more than the
        // reported length: 5 for "A&&B".
        std::memcpy(pointer, doubled.c_str(), doubled.size() + 1);
        return 1;
    }
    default: return 0;
    }
}

// Builds full paths, since the receiver knows nothing of the current folder. The drag object takes
// over the data, and without a selection no drag starts.
void CVisualOpenDlg::BeginDrag() {
    QList<QUrl> urls;
    for (const std::string& name : m_model.SelectedNames())
        urls.append(QUrl::fromLocalFile(QString::fromStdString(Join(m_currentFolder, name))));
    if (urls.isEmpty()) return;
    auto* data = new QMimeData;
    data->setUrls(urls);
    auto* drag = new QDrag(m_gridWindow);
    drag->setMimeData(data);
    RunDrag(drag);
}

// The first %s of the string is replaced by the text; an empty text leaves the string as it is.
// The request holds pointers into local strings, so they must live until the message box has
// returned.
void CVisualOpenDlg::ShowMessage(UINT id, const std::string& text) {
    std::string message = VoString(id);
    if (!text.empty()) {
        const std::size_t at = message.find("%s");
        if (at != std::string::npos) message.replace(at, 2, text);
    }
    const std::string caption = m_title.empty() ? VoString(kIdsTitle) : m_title;
    MessageBoxRequest request;
    request.owner = HwndFromWidget(this);
    request.caption = caption.c_str();
    request.type = MB_ICONEXCLAMATION;
    request.text = message.c_str();
    request.word = 1;
    request.textId = id;
    c32ShowMb(&request);
}

// A blank entry is ignored and anything but an existing folder is reported. The path is made
// absolute and clean, so "/pics/../docs" reaches the tree as "/docs"; the listing itself follows
// from the tree's hook.
void CVisualOpenDlg::GoTo(const std::string& folder) {
    const std::string path = Trimmed(folder);
    if (path.empty()) return;
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isDir()) {
        ShowMessage(kIdsPathNotFound, path);
        return;
    }
    QDir::setCurrent(info.absoluteFilePath());
    m_tree->GoToPath(QDir::cleanPath(info.absoluteFilePath()).toStdString());
}

void CVisualOpenDlg::GoBack() {
    if (m_backHistory.empty()) return;
    const std::string folder = m_backHistory.front();
    // Removed before the check, so that a folder which no longer exists is reported once and not
    // offered again.
    m_backHistory.erase(m_backHistory.begin());
    m_backButton->setEnabled(!m_backHistory.empty());
    if (!QFileInfo(QString::fromStdString(folder)).isDir()) {
        ShowMessage(kIdsPathNotFound, folder);
        return;
    }
    // Set only while the tree moves, so that ListFolder does not record the folder being left;
    // otherwise two folders would take turns in the history for ever.
    m_historyNavigation = true;
    QDir::setCurrent(QString::fromStdString(folder));
    m_tree->GoToPath(folder);
    m_historyNavigation = false;
}

void CVisualOpenDlg::Refresh() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StopThumbnails();
    // Keeps the history unchanged while the rebuilt tree selects its folder again.
    m_refreshing = true;
    m_tree->RebuildToPath(m_currentFolder);
    m_refreshing = false;
    QApplication::restoreOverrideCursor();
}

// The tool buttons report here with their control ids; events of other kinds go on to QDialog.
void CVisualOpenDlg::customEvent(QEvent* event) {
    const CommandEvent* command = AsCommand(event);
    if (!command) return QDialog::customEvent(event);
    switch (command->Id()) {
    case kIdBack: GoBack(); break;
    case kIdUp: m_tree->SelectParent(); break;
    case kIdRefresh: Refresh(); break;
    case kIdViewMenu: m_viewMenu->popup(QCursor::pos()); break;
    // Follows the check button by flipping with each of its commands, so both have to begin
    // unchecked.
    case kIdKeepOpening: m_keepOpening = !m_keepOpening; break;
    default: break;
    }
}

bool CVisualOpenDlg::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the look-in edit goes to the folder typed there.
    if (m_lookIn && watched == m_lookIn->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            GoTo(m_lookIn->lineEdit()->text().toStdString());
            // The key is swallowed here; passed on, it would reach the default button and run OnOK
            // as well.
            return true;
        }
    }
    // Text that was typed but not confirmed is replaced by the folder really shown. The event
    // still goes on to the usual handling.
    if (m_lookIn && watched == m_lookIn->lineEdit() && event->type() == QEvent::FocusOut)
        m_lookIn->lineEdit()->setText(QString::fromStdString(m_currentFolder));
    return QDialog::eventFilter(watched, event);
}

// Leaves pattern mode and filters the scanned items anew without reading the folder into the model
// again. Filtering happens with the worker stopped; unless all thumbnails are made, the pass is
// started again afterwards.
void CVisualOpenDlg::OnTypeChange(bool fromUser) {
    StopThumbnails();
    if (m_types->currentIndex() < 0) return;
    m_pattern = "*.*";
    m_patternMode = false;
    ApplyFilter(false, false);
    if (!ListShown()) {
        if (m_model.AllMade()) RestoreSelection();
        else StartThumbnails();
    }
    if (fromUser) {
        ReadControls();
        m_fileNameText = SelectedFilterPattern();
        // Remembered so that OK on this untouched text does nothing: ParseFileNameBox compares the
        // two.
        m_lastFilterText = m_fileNameText;
        WriteControls();
    }
}

// Escape and the window's close button end up in reject, so the modeless dialog is hidden in these
// cases too. OnCancel names QDialog::reject in full, or it would call itself through this
// override.
void CVisualOpenDlg::reject() { OnCancel(); }

void CVisualOpenDlg::accept() { OnOK(); }

void CVisualOpenDlg::OnCancel() {
    if (m_modal) {
        StopThumbnails();
        QDialog::reject();
    } else {
        // Only hidden, so the folder, the history and a running pass are kept for the next show.
        hide();
    }
}

// On false the user has already been told, so callers just return. On true the name is a file, a
// folder or a pattern, and the caller has to tell them apart. The message for a too long name
// leaves the name out.
bool CVisualOpenDlg::ResolveAndReport(const std::string& name, ResolvedName* resolved) {
    *resolved = ResolveName(name, m_currentFolder);
    if (resolved->kind == NameKind::Error) {
        ShowMessage(resolved->messageId, resolved->messageId == kIdsTooLong ? std::string() : name);
        return false;
    }
    return true;
}

// Ends the dialog only if the box names files; a folder, a pattern or an error is dealt with in
// ParseFileNameBox and leaves it open. The modal dialog keeps its result in m_resultList, the
// modeless one hands over each path by the callback.
void CVisualOpenDlg::OnOK() {
    ReadControls();
    if (Trimmed(m_fileNameText).empty()) return;
    // Without a current folder there is nothing to resolve names against, so only a folder that
    // exists can be entered.
    if (m_currentFolder.empty()) {
        const std::string typed = Trimmed(m_fileNameText);
        if (QFileInfo(QString::fromStdString(typed)).isDir()) GoTo(typed);
        else ShowMessage(kIdsNotFound, typed);
        return;
    }
    QDir::setCurrent(QString::fromStdString(m_currentFolder));
    // A custom pattern list holds for one entry only; ParseFileNameBox sets the flag again if the
    // new text is such a list.
    m_customPatternActive = false;
    if (!ParseFileNameBox()) return;
    PushRecentFolder(&m_settings.recentFolders, m_currentFolder);
    m_lookIn->blockSignals(true);
    m_lookIn->clear();
    for (const std::string& folder : m_settings.recentFolders) m_lookIn->addItem(QString::fromStdString(folder));
    m_lookIn->lineEdit()->setText(QString::fromStdString(m_currentFolder));
    m_lookIn->blockSignals(false);
    if (m_modal) {
        StopThumbnails();
        QDialog::accept();
        return;
    }
    // Saved at each OK because the modeless dialog can stay alive long after; the modal one saves
    // in its destructor.
    SaveSettings();
    if (m_keepOpening) lower();
    else hide();
    // A typed path may have moved the current folder away from the tree's.
    m_tree->GoToPath(m_currentFolder);
    // A single path comes without quotes and could be split at a blank, so it gets them here:
    // /pics/a b.png stays one path. The list for several files is quoted already.
    const std::string list = m_resultList.find('"') == std::string::npos ? "\"" + m_resultList + "\"" : m_resultList;
    if (m_callback)
        for (const std::string& path : SplitNames(list)) m_callback(path.c_str(), m_readOnly, m_callbackValue);
}

// True only when m_resultList holds files. The text is tried in turn as the untouched filter text,
// the pattern for all files, the pattern of a type, a quoted list and last as one name, which can
// be a file, a folder or a pattern. The order matters, since a type's pattern would otherwise be
// treated as a plain search.
bool CVisualOpenDlg::ParseFileNameBox() {
    const std::string text = m_fileNameText;
    if (text == m_lastFilterText) return false;
    const std::string trimmed = Trimmed(text);
    auto relist = [this] { ListFolder(m_currentFolder); };
    if (IsAllFilesPattern(trimmed)) {
        m_types->setCurrentIndex(0);
        m_pattern = "*.*";
        m_patternMode = true;
        // State 2 means that the listing already covers all files, so showing every item is
        // enough. Otherwise the state is set by hand before listing again, because this way does
        // not pass through the tree's hook that normally sets it.
        if (m_filterState == 2) {
            m_model.ShowOnly([](const CImageInfo&) { return true; });
            m_list->SetFilled(false);
            if (ListShown()) FillDetails();
        } else {
            m_filterState = 2;
            relist();
        }
        m_fileNameText.clear();
        WriteControls();
        return false;
    }
    if (const int filter = FindFilterForPattern(trimmed, m_filterPatterns); filter >= 0) {
        m_types->setCurrentIndex(filter);
        m_pattern = trimmed;
        m_patternMode = true;
        if (m_filterState != 0) ApplyFilter(false, false);
        else relist();
        return false;
    }
    if (text.find('"') != std::string::npos) {
        std::string result;
        std::string lastFolderPart;
        std::size_t at = 0;
        // For "a.png" "b.png" the first round skips the quote, takes positions 1 to 5 and goes on
        // at 7; the next skips the blank and the quote and takes b.png. If the closing quote is
        // missing, the rest of the text is the name.
        while (at < text.size()) {
            while (at < text.size() && (text[at] == '"' || text[at] == ' ' || text[at] == '\t')) ++at;
            if (at >= text.size()) break;
            const std::size_t end = text.find('"', at);
            std::string name = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            if (Gb18030Length(name) > kMaxName) {
                ShowMessage(kIdsTooLong);
                return false;
            }
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
            ResolvedName resolved;
            if (!ResolveAndReport(name, &resolved)) return false;
            // Several names can only be files; a folder or a pattern among them rejects the whole
            // entry. m_resultList is not touched until every name has passed.
            if (resolved.kind != NameKind::File) {
                ShowMessage(kIdsNotFound, name);
                return false;
            }
            result += "\"" + resolved.path + "\" ";
            lastFolderPart = resolved.folderPart;
        }
        if (result.empty()) return false;
        // The folder of the last name that was read becomes the current one; OnOK then stores it
        // as recent and, if modeless, moves the tree there.
        if (!lastFolderPart.empty())
            m_currentFolder = QFileInfo(QString::fromStdString(Join(m_currentFolder, lastFolderPart)))
                                  .absoluteFilePath().toStdString();
        m_resultList = result;
        WriteControls();
        return true;
    }
    ResolvedName resolved;
    if (!ResolveAndReport(trimmed, &resolved)) return false;
    if (resolved.kind == NameKind::File) {
        if (!resolved.folderPart.empty())
            m_currentFolder = QFileInfo(QString::fromStdString(resolved.path)).absolutePath().toStdString();
        m_resultList = resolved.path;
        WriteControls();
        return true;
    }
    if (resolved.kind == NameKind::Folder) {
        // Entering a folder answers the entry, so the box is emptied and the dialog stays open.
        // The folder already shown is not listed again.
        if (resolved.path != m_currentFolder) m_tree->GoToPath(resolved.path);
        m_fileNameText.clear();
        WriteControls();
        return false;
    }
    // A pattern.
    std::string pattern = resolved.pattern;
    if (pattern.empty()) return false;
    // The place to search is adjusted below: all files and a custom list both search the current
    // folder for everything, and FillDetails applies the custom list. A type's pattern or a plain
    // one such as a*.png keeps the path that was resolved.
    std::string searchPath = resolved.path;
    if (IsAllFilesPattern(pattern)) {
        m_types->setCurrentIndex(0);
        pattern = "*.*";
        searchPath = Join(m_currentFolder, pattern);
    } else if (const int filter = FindFilterForPattern(pattern, m_filterPatterns); filter >= 0) {
        m_types->setCurrentIndex(filter);
    } else if (IsPatternList(pattern)) {
        m_customPattern = pattern;
        m_customPatternActive = true;
        m_filterState = 0;
        searchPath = Join(m_currentFolder, "*.*");
    }
    m_pattern = pattern;
    // The path up to its last slash: "/docs/a*.png" gives "/docs". If that is another folder,
    // pattern mode and m_pattern are set before the tree moves, because ListFolder reads both
    // during the move.
    const std::string folderPart = resolved.path.substr(0, resolved.path.rfind('/'));
    if (!resolved.folderPart.empty() && folderPart != m_currentFolder) {
        m_patternMode = true;
        m_tree->GoToPath(folderPart);
        m_fileNameText = pattern;
        WriteControls();
        return false;
    }
    const std::size_t slash = searchPath.rfind('/');
    const std::vector<std::string> found = SearchFolder(searchPath.substr(0, slash), searchPath.substr(slash + 1));
    if (found.empty()) {
        // Without a star the text was most likely meant as a name, so it is reported as not found;
        // a single pattern with a star just empties the grid, and a list with semicolons leaves it
        // as it was.
        if (pattern.find('*') == std::string::npos) ShowMessage(kIdsNotFound, trimmed);
        else if (pattern.find(';') == std::string::npos) m_model.ShowOnly([](const CImageInfo&) { return false; });
    } else {
        m_patternMode = true;
        if (m_filterState == 2) ApplyFilter(false, true);
        else relist();
        // Set after the branch above, which needs the state of the old listing to choose between
        // filtering in place and listing again.
        m_filterState = pattern == "*.*" ? 2 : 0;
    }
    WriteControls();
    // A pattern never closes the dialog, whether it found anything or not.
    return false;
}

} // namespace qlm::vo
