// lmdev help: checks the help book (or another collection given) and the
// pop-up texts beside the program against every topic and pop-up the code
// asks for, and shows a topic's title.
#include "lmdev_commands.h"

#include "help_catalog.h"
#include "help_viewer.h"
#include "popup_check.h"
#include "process.h"

#include <QApplication>
#include <QSet>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace lmdev {

namespace {

// Words of a text: a run of Latin letters or digits is one word, and so is
// each Chinese character.
int CountWords(const QString& text) {
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han) {
            ++words;
            inWord = false;
        } else if (c.isLetterOrNumber()) {
            if (!inWord) ++words;
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return words;
}

// The text of a page's body, a line for each block.
QString PlainText(const QByteArray& html) {
    static const QRegularExpression head(QStringLiteral("<head>.*</head>"),
                                         QRegularExpression::DotMatchesEverythingOption |
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression block(
        QStringLiteral("</?(p|li|h[1-6]|tr|td|th|dt|dd|br|ul|ol|table)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = QString::fromUtf8(html);
    text.remove(head);
    text.replace(block, QStringLiteral("\n"));
    text.remove(tag);
    return text.replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&nbsp;"), QLatin1String(" "))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// The help tables a page documents (<meta name="dialog" content="134 135">).
std::vector<UINT> PageTables(const QByteArray& html) {
    static const QRegularExpression meta(QStringLiteral("<meta name=\"dialog\" content=\"([0-9 ]*)\""));
    std::vector<UINT> tables;
    const QRegularExpressionMatch m = meta.match(QString::fromUtf8(html));
    if (m.hasMatch())
        for (const QString& id : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            tables.push_back(id.toUInt());
    return tables;
}

// The sentences of a page's text with its title taken out, whitespace
// folded; a sentence ends at a full stop or at the end of a block.
QStringList Sentences(const QString& text, const QString& title) {
    static const QRegularExpression end(QStringLiteral("[。！？\\n]"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString body = text;
    if (!title.isEmpty()) body.replace(title, QStringLiteral("\x01"));
    QStringList sentences;
    for (QString s : body.split(end, Qt::SkipEmptyParts)) {
        s = s.replace(space, QStringLiteral(" ")).trimmed();
        if (!s.isEmpty()) sentences << s;
    }
    return sentences;
}

// The checks of the pages of the book: every page, also one that no topic
// number reaches (the task pages), is read once. A page is missing when it
// has fewer than kMinWords words, fewer than kMinWords of its own (not
// repeated from another page), repeats another page apart from its title,
// or documents a dialog (its "dialog" meta) without naming each control of
// the dialog's help table by its label.
class PageCheck {
public:
    static constexpr int kMinWords = 60;

    PageCheck(const qlm::HelpBook& book, const std::map<UINT, qlm::PopupText>& popups,
              const std::map<UINT, std::set<UINT>>& tableTopics)
        : m_book(book) {
        struct Page {
            QUrl url;
            QString text;
            QStringList sentences;
            QByteArray html;
        };
        std::vector<Page> pages;
        std::map<QString, int> sentenceUses;
        std::map<QString, QUrl> bodies;
        for (const QUrl& url : book.Pages()) {
            Page page{url, {}, {}, book.PageData(url)};
            page.text = PlainText(page.html);
            page.sentences = Sentences(page.text, book.PageTitle(url));
            for (const QString& s : QSet<QString>(page.sentences.begin(), page.sentences.end()))
                ++sentenceUses[s];
            pages.push_back(std::move(page));
        }
        for (const Page& page : pages) {
            QStringList problems;
            const int words = CountWords(page.text);
            if (words < kMinWords) problems << QStringLiteral("page of %1 words").arg(words);
            const QString body = page.sentences.join(QLatin1Char('\n'));
            const auto [same, fresh] = bodies.emplace(body, page.url);
            if (!fresh)
                problems << QStringLiteral("same as %1 apart from the title").arg(same->second.fileName());
            QString own;
            for (const QString& s : page.sentences)
                if (sentenceUses[s] == 1) own += s;
            const int ownWords = CountWords(own);
            if (words >= kMinWords && fresh && ownWords < kMinWords)
                problems << QStringLiteral("only %1 words not repeated from other pages").arg(ownWords);
            for (UINT table : PageTables(page.html))
                for (UINT popup : tableTopics.count(table) ? tableTopics.at(table) : std::set<UINT>{}) {
                    const auto p = popups.find(popup);
                    if (p != popups.end() && !p->second.label.isEmpty() &&
                        !page.text.contains(p->second.label))
                        problems << QStringLiteral("does not name \"%1\" of dialog %2")
                                        .arg(p->second.label).arg(table);
                }
            m_problems[page.url] = problems.join(QStringLiteral("; "));
        }
    }

    // The problem of a topic's page ("" when none); its title in *title.
    QString TopicProblem(UINT topic, QString* title) {
        const QUrl url = m_book.TopicUrl(int(topic));
        if (url.isEmpty()) return QStringLiteral("no page");
        m_reached.insert(url);
        *title = m_book.PageTitle(url);
        return m_problems[url];
    }

    // Prints the pages no topic reached that have a problem; their count.
    int ReportUnreached() const {
        int missing = 0;
        for (const auto& [url, problem] : m_problems) {
            if (problem.isEmpty() || m_reached.count(url)) continue;
            std::printf("page   %-35s MISSING: %s\n", qPrintable(url.fileName()), qPrintable(problem));
            ++missing;
        }
        return missing;
    }

private:
    const qlm::HelpBook& m_book;
    std::map<QUrl, QString> m_problems;
    std::set<QUrl> m_reached;
};

struct Paths {
    QString book = QString::fromStdString(qlm::CurrentProgramFolder() + "/lmp.qhc");
    QString popups = QString::fromStdString(qlm::CurrentProgramFolder() + "/lmpwt.txt");
};

int Check(const char* collection) {
    Paths paths;
    if (collection) paths.book = QString::fromLocal8Bit(collection);
    qlm::HelpBook book(paths.book);
    if (!book.IsOpen()) {
        std::fprintf(stderr, "lmdev help: cannot open %s\n", qPrintable(paths.book));
        return 1;
    }
    const std::map<UINT, qlm::PopupText> popups = qlm::ReadPopupTexts(paths.popups);
    std::map<UINT, QString> popupProblems = qlm::PopupTextProblems(popups);
    const std::vector<HelpUse> uses = HelpUses();
    std::map<UINT, std::set<UINT>> tableTopics; // table -> pop-up topics
    for (const HelpUse& use : uses)
        if (use.popup && use.table) tableTopics[use.table].insert(use.id);
    PageCheck pages(book, popups, tableTopics);
    int missing = 0;
    std::set<std::pair<bool, UINT>> seen;
    for (const HelpUse& use : uses) {
        if (!seen.insert({use.popup, use.id}).second) continue;
        QString problem;
        QString shown;
        if (use.popup) {
            const auto it = popups.find(use.id);
            problem = it == popups.end() ? QStringLiteral("no pop-up text") : popupProblems[use.id];
            if (problem.isEmpty())
                shown = it->second.label.isEmpty() ? it->second.text.left(24) : it->second.label;
        } else {
            problem = pages.TopicProblem(use.id, &shown);
        }
        const std::string where = use.table ? "dialog " + std::to_string(use.table) : use.where;
        std::printf("%-6s %6u  %-28s %s%s\n", use.popup ? "popup" : "topic", use.id, where.c_str(),
                    qPrintable(problem.isEmpty() ? shown : QStringLiteral("MISSING: ")),
                    qPrintable(problem));
        if (!problem.isEmpty()) ++missing;
    }
    missing += pages.ReportUnreached();
    std::printf("missing=%d\n", missing);
    return missing ? 1 : 0;
}

int Show(const char* id) {
    const Paths paths;
    qlm::HelpBook book(paths.book);
    const QUrl url = book.IsOpen() ? book.TopicUrl(std::atoi(id)) : QUrl();
    if (url.isEmpty()) {
        std::fprintf(stderr, "lmdev help: no page for topic %s in %s\n", id, qPrintable(paths.book));
        return 1;
    }
    std::printf("%s\n", qPrintable(book.PageTitle(url)));
    return 0;
}

} // namespace

int RunHelp(int argc, char** argv) {
    const bool check = (argc == 1 || argc == 2) && !std::strcmp(argv[0], "check");
    const bool show = argc == 2 && !std::strcmp(argv[0], "show");
    if (!check && !show) {
        std::fprintf(stderr, "usage: lmdev help check [COLLECTION] | lmdev help show ID\n");
        return 2;
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "lmdev";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    return check ? Check(argc == 2 ? argv[1] : nullptr) : Show(argv[1]);
}

} // namespace lmdev
