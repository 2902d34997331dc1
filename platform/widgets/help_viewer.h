// The help viewer, the production help service. The book is a Qt help
// collection whose pages carry keyword ids "topic.N" for the topic numbers;
// it is shown in a help window with contents, index and search, one window
// per style (">s" topics, ">defs" definitions). The pop-up texts are a file
// of "id<TAB>label<TAB>text" lines, shown beside the control.
#pragma once

#include "help_service.h"

#include <QString>
#include <QUrl>

#include <map>
#include <memory>

class QHelpEngine;
class QWidget;

namespace qlm {

struct PopupText {
    QString label; // the control's label, without accelerator
    QString text;
};

// The pop-up texts of a file by id; empty when the file cannot be read.
std::map<UINT, PopupText> ReadPopupTexts(const QString& path);

// A help collection opened for reading topics.
class HelpBook {
public:
    explicit HelpBook(const QString& collection);
    ~HelpBook();
    bool IsOpen() const { return m_open; }
    QHelpEngine& Engine() const { return *m_engine; }
    // The page of a topic number (empty when the book has none).
    QUrl TopicUrl(int topic) const;
    QByteArray PageData(const QUrl& url) const;
    QString PageTitle(const QUrl& url) const;
    QUrl HomeUrl() const;
    // Every page of the book, also those no topic number names.
    QList<QUrl> Pages() const;

private:
    std::unique_ptr<QHelpEngine> m_engine;
    bool m_open = false;
};

class HelpWindow;

class HelpViewer final : public IHelpService {
public:
    HelpViewer();
    ~HelpViewer() override;
    BOOL WinHelp(HWND window, const std::string& helpFile, UINT command,
                 std::uintptr_t data) override;

    // The window of a style (">s" or ">defs"; null before it was shown) and
    // the last pop-up text shown.
    HelpWindow* Window(const QString& style) const;
    const QString& LastPopup() const { return m_lastPopup; }

private:
    BOOL ShowTopic(const QString& file, const QString& style, int topic);
    BOOL ShowPopup(QWidget* control, const QString& file, UINT id);
    BOOL PopupForControl(HWND window, const QString& file, UINT command, std::uintptr_t data);

    std::map<QString, HelpWindow*> m_windows;
    std::map<QString, std::map<UINT, PopupText>> m_popups;
    QString m_lastPopup;
};

class HelpWindow {
public:
    virtual ~HelpWindow() = default;
    virtual QWidget* Widget() = 0;
    virtual QString CurrentTitle() const = 0;
    virtual QUrl CurrentUrl() const = 0;
    // The top entries of the contents (filled in the background after opening).
    virtual int ContentsRows() const = 0;
};

// Installs one process-wide viewer as the production service; idempotent.
HelpViewer& InstallHelpViewer();

} // namespace qlm
