// lmdev help: checks the help book and the pop-up texts beside the program
// against every topic and pop-up the code asks for, and shows a topic's title.
#include "lmdev_commands.h"

#include "help_catalog.h"
#include "help_viewer.h"
#include "popup_check.h"
#include "process.h"

#include <QApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace lmdev {

namespace {

// Words of a page's text: a run of Latin letters or digits is one word, and
// so are two Chinese characters.
int CountWords(const QString& text) {
    int words = 0, han = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han) {
            ++han;
            inWord = false;
        } else if (c.isLetterOrNumber()) {
            if (!inWord) ++words;
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return words + han / 2;
}

QString PlainText(const QByteArray& html) {
    QString text = QString::fromUtf8(html);
    text.remove(QRegularExpression(QStringLiteral("<head>.*</head>"),
                                   QRegularExpression::DotMatchesEverythingOption));
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return text.replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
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

struct Paths {
    QString book = QString::fromStdString(qlm::CurrentProgramFolder() + "/lmp.qhc");
    QString popups = QString::fromStdString(qlm::CurrentProgramFolder() + "/lmpwt.txt");
};

int Check() {
    const Paths paths;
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
    int missing = 0;
    std::set<std::pair<bool, UINT>> seen;
    std::set<QUrl> pagesChecked;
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
            const QUrl url = book.TopicUrl(int(use.id));
            if (url.isEmpty()) {
                problem = QStringLiteral("no page");
            } else {
                shown = book.PageTitle(url);
                const QByteArray html = book.PageData(url);
                const QString text = PlainText(html);
                const int words = CountWords(text);
                if (words < 60) problem = QStringLiteral("page of %1 words").arg(words);
                if (pagesChecked.insert(url).second)
                    for (UINT table : PageTables(html))
                        for (UINT popup : tableTopics[table]) {
                            const auto p = popups.find(popup);
                            if (p != popups.end() && !p->second.label.isEmpty() &&
                                !text.contains(p->second.label))
                                problem += QStringLiteral(" does not name \"%1\"").arg(p->second.label);
                        }
            }
        }
        const std::string where = use.table ? "dialog " + std::to_string(use.table) : use.where;
        std::printf("%-6s %6u  %-28s %s%s\n", use.popup ? "popup" : "topic", use.id, where.c_str(),
                    qPrintable(problem.isEmpty() ? shown : QStringLiteral("MISSING: ")),
                    qPrintable(problem));
        if (!problem.isEmpty()) ++missing;
    }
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
    const bool check = argc == 1 && !std::strcmp(argv[0], "check");
    const bool show = argc == 2 && !std::strcmp(argv[0], "show");
    if (!check && !show) {
        std::fprintf(stderr, "usage: lmdev help check | lmdev help show ID\n");
        return 2;
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "lmdev";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    return check ? Check() : Show(argv[1]);
}

} // namespace lmdev
