#include "popup_check.h"

#include <QRegularExpression>

#include <set>

namespace qlm {

namespace {

// Text without punctuation and spaces, to compare it with a label.
QString Bare(const QString& text) {
    QString bare;
    for (const QChar c : text)
        if (c.isLetterOrNumber()) bare += c;
    return bare;
}

// Phrases that say nothing about one control: they fit every control of a
// dialog or bar.
bool IsGeneric(const QString& text) {
    static const QRegularExpression generic(QStringLiteral(
        "这一项设置|中的控件。|全部控件的说明|更改后单击“确定”生效|此控件|该控件|这个控件"));
    return generic.match(text).hasMatch();
}

} // namespace

std::map<UINT, QString> PopupTextProblems(const std::map<UINT, PopupText>& texts) {
    std::map<QString, std::set<QString>> labelsOfText;
    std::map<QString, int> uses;
    for (const auto& [id, popup] : texts) {
        labelsOfText[popup.text].insert(popup.label);
        ++uses[popup.text];
    }
    std::map<UINT, QString> problems;
    for (const auto& [id, popup] : texts) {
        const QString bare = Bare(popup.text);
        QString& problem = problems[id];
        if (bare.isEmpty()) problem = QStringLiteral("no pop-up text");
        else if (bare == Bare(popup.label) || bare.size() < 6)
            problem = QStringLiteral("pop-up text only names the control");
        else if (IsGeneric(popup.text))
            problem = QStringLiteral("generic pop-up text");
        else if (uses[popup.text] > 1 &&
                 (labelsOfText[popup.text].size() > 1 || labelsOfText[popup.text].count(QString())))
            problem = QStringLiteral("pop-up text shared by %1 controls").arg(uses[popup.text]);
    }
    return problems;
}

} // namespace qlm
