/*
 * Shows the program's help from a Qt help collection, and short pop-up texts from a tab-separated
 * file. WinHelp splits the file name from its window style and sends the command either to
 * ShowTopic, which reuses one TopicWindow per style, or to the pop-up functions. Each TopicWindow
 * owns a HelpBook, whose engine supplies the contents, index, search and page data. Windows and
 * pop-up texts are made on first use and kept in the viewer.
 */
#include "help_viewer.h"

#include "control_command.h"
#include "prompt_service.h"
#include "q32comm/strings.h"
#include "widget_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <memory>

namespace qlm {

namespace {

QString Text(UINT id) {
    const char* text = CommonLibraryStrings().Find(id);
    return QString::fromUtf8(text ? text : "");
}

// Qt's own texts of the search and index widgets in Chinese, like the rest.
void InstallHelpWidgetTranslation() {
    static bool installed = false;
    if (installed) return;
    // Set before loading, so a missing translation is tried once and not again for each window.
    installed = true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    if (translator->load(chinese, QStringLiteral("qt_help"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

// A page browser that reads its pages from the collection.
class HelpBrowser final : public QTextBrowser {
public:
    HelpBrowser(QHelpEngine& engine, QWidget* parent) : QTextBrowser(parent), m_engine(engine) {
        setOpenExternalLinks(false);
    }
    QVariant loadResource(int type, const QUrl& url) override {
        // QTextBrowser cannot resolve qthelp addresses by itself; pages and the images or style
        // sheets they refer to are fetched from the collection here.
        if (url.scheme() == QLatin1String("qthelp")) return m_engine.fileData(url);
        return QTextBrowser::loadResource(type, url);
    }

private:
    QHelpEngine& m_engine;
};

// A help window with contents, index and search on the left and the page on the right. The
// navigation widgets belong to the book's engine and are only placed into this layout, so the book
// has to exist before the constructor body runs.
class TopicWindow final : public QWidget, public HelpWindow {
public:
    TopicWindow(const QString& collection, const QString& title, QSize size) : m_book(collection) {
        InstallHelpWidgetTranslation();
        setWindowTitle(title);
        // An open help window must not keep the application running after its last main window has
        // closed.
        setAttribute(Qt::WA_QuitOnClose, false);
        QHelpEngine& engine = m_book.Engine();
        m_browser = new HelpBrowser(engine, this);
        auto* tabs = new QTabWidget(this);
        tabs->addTab(engine.contentWidget(), Text(15704));
        // The index lists every title; typing narrows it, Enter opens the first.
        auto* index = new QWidget(tabs);
        auto* indexLayout = new QVBoxLayout(index);
        auto* lookFor = new QLineEdit(index);
        lookFor->setPlaceholderText(Text(15708));
        lookFor->setClearButtonEnabled(true);
        indexLayout->addWidget(lookFor);
        indexLayout->addWidget(engine.indexWidget(), 1);
        tabs->addTab(index, Text(15705));
        auto* search = new QWidget(tabs);
        auto* searchLayout = new QVBoxLayout(search);
        QHelpSearchEngine* searchEngine = engine.searchEngine();
        searchLayout->addWidget(searchEngine->queryWidget());
        searchLayout->addWidget(searchEngine->resultWidget(), 1);
        tabs->addTab(search, Text(15706));
        auto* splitter = new QSplitter(this);
        splitter->addWidget(tabs);
        splitter->addWidget(m_browser);
        // The page side takes the extra width when the window grows. The starting widths are one
        // third and two thirds, so 980 gives 326 and 653.
        splitter->setStretchFactor(1, 3);
        splitter->setSizes({size.width() / 3, size.width() * 2 / 3});
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(splitter);
        resize(size);

        const auto show = [this](const QUrl& url) { m_browser->setSource(url); };
        QObject::connect(engine.contentWidget(), &QHelpContentWidget::linkActivated, this, show);
        QObject::connect(engine.indexWidget(), &QHelpIndexWidget::documentActivated, this,
                         [show](const QHelpLink& link, const QString&) { show(link.url); });
        // Emitted when one keyword leads to several pages; the first is opened without asking.
        QObject::connect(engine.indexWidget(), &QHelpIndexWidget::documentsActivated, this,
                         [show](const QList<QHelpLink>& links, const QString&) {
                             if (!links.isEmpty()) show(links.first().url);
                         });
        QHelpIndexWidget* indexWidget = engine.indexWidget();
        QObject::connect(lookFor, &QLineEdit::textChanged, indexWidget,
                         [indexWidget](const QString& text) {
                             indexWidget->filterIndices(text);
                             // Enter activates the index's current item, so the first match is
                             // made current after each change of the filter.
                             if (indexWidget->model() && indexWidget->model()->rowCount())
                                 indexWidget->setCurrentIndex(indexWidget->model()->index(0, 0));
                         });
        QObject::connect(lookFor, &QLineEdit::returnPressed, indexWidget,
                         &QHelpIndexWidget::activateCurrentItem);
        // The query widget only announces that a search is wanted; its input has to be handed to
        // the engine, which then fills the result widget.
        QObject::connect(searchEngine->queryWidget(), &QHelpSearchQueryWidget::search, this,
                         [searchEngine] {
                             searchEngine->search(searchEngine->queryWidget()->searchInput());
                         });
        QObject::connect(searchEngine->resultWidget(), &QHelpSearchResultWidget::requestShowLink,
                         this, show);
        // Following a link inside a page also moves the selection in the contents.
        QObject::connect(m_browser, &QTextBrowser::sourceChanged, this, [this] { MarkInContents(); });
        // The contents are built in the background, so a page shown before they are ready could
        // not be found in them; the marking is repeated here.
        QObject::connect(engine.contentModel(), &QHelpContentModel::contentsCreated, this, [this] {
            m_book.Engine().contentWidget()->expandToDepth(1);
            MarkInContents();
        });
        searchEngine->scheduleIndexDocumentation();
    }

    // The page shown, selected in the contents.
    void MarkInContents() {
        QHelpContentWidget* contents = m_book.Engine().contentWidget();
        const QModelIndex at = contents->indexOf(m_browser->source());
        // A page that is not listed in the contents leaves the selection as it was.
        if (at.isValid()) contents->setCurrentIndex(at);
    }
    bool IsOpen() const { return m_book.IsOpen(); }
    // An invalid address, such as that of an unknown topic, opens the home page instead.
    void Show(const QUrl& url) {
        m_browser->setSource(url.isValid() ? url : m_book.HomeUrl());
        show();
        raise();
        activateWindow();
    }
    HelpBook& Book() { return m_book; }
    QWidget* Widget() override { return this; }
    QString CurrentTitle() const override { return m_browser->documentTitle(); }
    QUrl CurrentUrl() const override { return m_browser->source(); }
    int ContentsRows() const override {
        QHelpContentModel* contents = m_book.Engine().contentModel();
        // Reports 0 until the background build has finished, so a caller may have to let the event
        // loop run before it sees rows.
        return contents->isCreatingContents() ? 0 : contents->rowCount();
    }

private:
    HelpBook m_book;
    HelpBrowser* m_browser;
};

// "file>style" split.
std::pair<QString, QString> SplitHelpFile(const std::string& helpFile) {
    // The last '>' divides the name and stays with the style: "a.qhc>defs" becomes "a.qhc" and
    // ">defs". Without one the style is empty.
    const QString name = QString::fromStdString(helpFile);
    const qsizetype at = name.lastIndexOf(QLatin1Char('>'));
    if (at < 0) return {name, QString()};
    return {name.left(at), name.mid(at)};
}

// Puts the file name into the message text and returns FALSE, so callers can return its result
// directly.
BOOL ReportMissing(HWND window, const QString& file) {
    MessageBoxCall call;
    call.owner = window;
    call.caption = Text(15707).toStdString();
    call.text = Text(15701).replace(QLatin1String("%s"), file).toStdString();
    call.type = MB_ICONERROR | MB_OK;
    PromptService().MessageBox(call);
    return FALSE;
}

} // namespace

// Reads one entry per line: the number, then two texts, separated by tabs. Lines whose first field
// is not an unsigned number are skipped, missing fields become empty, and a repeated number keeps
// its last line. A file that cannot be opened gives an empty map.
std::map<UINT, PopupText> ReadPopupTexts(const QString& path) {
    std::map<UINT, PopupText> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return texts;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Trimming has also removed the carriage return of files with Windows line ends.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        bool ok = false;
        const UINT id = fields.value(0).toUInt(&ok);
        if (ok) texts[id] = {fields.value(1).trimmed(), fields.value(2).trimmed()};
    }
    return texts;
}

namespace {

// The collection to open: the one given when its folder is writable (the
// engine keeps its search index beside it), else a copy, with its help
// files, in the user's cache.
QString WritableCollection(const QString& collection) {
    const QFileInfo info(collection);
    // A missing collection is returned unchanged; HelpBook then finds that it does not exist and
    // stays closed.
    if (!info.exists() || QFileInfo(info.absolutePath()).isWritable()) return collection;
    const QString cache =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/help");
    // When the cache cannot be prepared or filled, the given collection is used after all.
    if (!QDir().mkpath(cache)) return collection;
    const QDir folder = info.absoluteDir();
    QStringList files = folder.entryList({QStringLiteral("*.qch")}, QDir::Files);
    files << info.fileName();
    for (const QString& name : files) {
        const QString copy = cache + QLatin1Char('/') + name;
        // A copy at least as new as its source is kept. An absent copy has an invalid time, which
        // sorts before any valid one, so it is copied.
        if (QFileInfo(copy).lastModified() >= QFileInfo(folder.filePath(name)).lastModified())
            continue;
        // QFile::copy refuses to overwrite, so an outdated copy has to go first.
        QFile::remove(copy);
        if (!QFile::copy(folder.filePath(name), copy)) return collection;
        // The copy inherits the permissions of its source, which may be read-only, while the
        // engine has to write to the collection.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    }
    return cache + QLatin1Char('/') + info.fileName();
}

} // namespace

HelpBook::HelpBook(const QString& collection)
    : m_engine(std::make_unique<QHelpEngine>(WritableCollection(collection))) {
    // The book counts as open only if the given file exists, the engine could set it up and at
    // least one help file is registered in it. The order matters: the registrations are asked for
    // only after a successful setup.
    m_open = QFileInfo::exists(collection) && m_engine->setupData() &&
             !m_engine->registeredDocumentations().isEmpty();
}

HelpBook::~HelpBook() = default;

// Topic 12 is looked up as the identifier "topic.12". If several pages carry it the first wins; if
// none does, the address is empty.
QUrl HelpBook::TopicUrl(int topic) const {
    const QList<QHelpLink> links =
        m_engine->documentsForIdentifier(QStringLiteral("topic.%1").arg(topic));
    return links.isEmpty() ? QUrl() : links.first().url;
}

QByteArray HelpBook::PageData(const QUrl& url) const { return m_engine->fileData(url); }

QString HelpBook::PageTitle(const QUrl& url) const {
    // Takes the first title element that holds plain text only; a page without one gives an empty
    // string.
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    const QRegularExpressionMatch m = title.match(QString::fromUtf8(PageData(url)));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Topic 0 is the home page by convention, which is also why WinHelp opens the contents with topic
// 0.
QUrl HelpBook::HomeUrl() const { return TopicUrl(0); }

QList<QUrl> HelpBook::Pages() const {
    QList<QUrl> pages;
    for (const QString& space : m_engine->registeredDocumentations())
        pages += m_engine->files(space, QString(), QStringLiteral("html"));
    return pages;
}

HelpViewer::HelpViewer() = default;

HelpViewer::~HelpViewer() {
    // The windows have no parent widget, so the viewer has to delete them. It does so through
    // QWidget, whose destructor is virtual.
    for (auto& [style, window] : m_windows) delete window->Widget();
}

HelpWindow* HelpViewer::Window(const QString& style) const {
    const auto it = m_windows.find(style);
    return it == m_windows.end() ? nullptr : it->second;
}

// The meaning of data depends on the command: a topic number, a pop-up number, or the address of a
// list of HelpPair. Commands not listed answer FALSE.
BOOL HelpViewer::WinHelp(HWND window, const std::string& helpFile, UINT command,
                         std::uintptr_t data) {
    const auto [file, style] = SplitHelpFile(helpFile);
    switch (command) {
    case HELP_QUIT:
        // Windows are hidden, not deleted, so the next request finds them with their page and
        // search state.
        for (auto& [s, w] : m_windows) w->Widget()->hide();
        return TRUE;
    case HELP_FINDER:
    case HELP_CONTENTS:
        return ShowTopic(file, style, 0);
    case HELP_CONTEXT:
        return ShowTopic(file, style, int(data));
    case HELP_CONTEXTPOPUP:
        return ShowPopup(WidgetFromHwnd(window), file, UINT(data));
    case HELP_WM_HELP:
    case HELP_CONTEXTMENU:
        return PopupForControl(window, file, command, data);
    default:
        return FALSE;
    }
}

BOOL HelpViewer::ShowTopic(const QString& file, const QString& style, int topic) {
    // Only ">defs" has a window of its own; every other style, including none, shares the main
    // one.
    const QString key = style == QLatin1String(">defs") ? style : QStringLiteral(">s");
    auto* window = static_cast<TopicWindow*>(Window(key));
    // A window whose collection failed to open is replaced on the next request, so help can
    // recover once the file is in place. While an open window exists, the file argument is not
    // looked at.
    if (!window || !window->IsOpen()) {
        if (!QFileInfo::exists(file)) return ReportMissing(nullptr, file);
        delete window;
        window = key == QLatin1String(">defs")
                     ? new TopicWindow(file, Text(15703), QSize(760, 520))
                     : new TopicWindow(file, Text(15702), QSize(980, 680));
        // Stored before the check, so the viewer owns the window even when its collection did not
        // open.
        m_windows[key] = window;
        if (!window->IsOpen()) return ReportMissing(nullptr, file);
    }
    window->Show(window->Book().TopicUrl(topic));
    return TRUE;
}

// The file is read once and its texts are kept. A missing file is reported in a message box, but
// an unknown number or an empty text just returns FALSE.
BOOL HelpViewer::ShowPopup(QWidget* control, const QString& file, UINT id) {
    auto it = m_popups.find(file);
    if (it == m_popups.end()) {
        if (!QFileInfo::exists(file)) return ReportMissing(HwndFromWidget(control), file);
        it = m_popups.emplace(file, ReadPopupTexts(file)).first;
    }
    const auto text = it->second.find(id);
    if (text == it->second.end() || text->second.text.isEmpty()) return FALSE;
    m_lastPopup = text->second.text;
    // The text appears under the middle of the control, so at (50, 20) within a control of 100 by
    // 20, or at the mouse pointer when there is no control.
    const QPoint at = control ? control->mapToGlobal(QPoint(control->width() / 2, control->height()))
                              : QCursor::pos();
    QWhatsThis::showText(at, m_lastPopup, control);
    return TRUE;
}

BOOL HelpViewer::PopupForControl(HWND window, const QString& file, UINT command,
                                 std::uintptr_t data) {
    QWidget* control = WidgetFromHwnd(window);
    const int controlId = control ? GetDlgCtrlID(control) : 0;
    UINT id = 0;
    // The list ends with a pair whose two members are both 0, and the caller must supply that
    // pair. A null list is treated as empty.
    for (auto* p = reinterpret_cast<const HelpPair*>(data); p && (p->controlId || p->helpId); ++p)
        if (int(p->controlId) == controlId) {
            id = p->helpId;
            break;
        }
    // Reached when the control is not listed, or is listed with help number 0.
    if (!id) return FALSE;
    if (command == HELP_WM_HELP) return ShowPopup(control, file, id);
    // The right-click menu offers the pop-up.
    auto* menu = new QMenu(control);
    // popup returns at once, so the menu must outlive this call and delete itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* what = menu->addAction(Text(15700));
    // The file name is captured by value because the choice comes after this function has
    // returned. The menu is the connection's context and a child of the control, so if the control
    // goes, the handler goes too and cannot use a stale pointer.
    QObject::connect(what, &QAction::triggered, menu, [this, control, file, id] {
        ShowPopup(control, file, id);
    });
    menu->popup(QCursor::pos());
    return TRUE;
}

HelpViewer& InstallHelpViewer() {
    // The static initialiser creates and registers the viewer on the first call only; later calls
    // return the same one.
    static HelpViewer* viewer = [] {
        auto* v = new HelpViewer; // lives as long as the process
        SetProductionHelpService(v);
        return v;
    }();
    return *viewer;
}

} // namespace qlm
