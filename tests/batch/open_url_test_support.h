// Shared set-up of the URL dialog tests: the server, lowered limits, the
// dialog with its choice and error dialogs scripted, and readers of the
// stored list and the download place.
#pragma once

#include "batch_test_support.h"
#include "files.h"
#include "open_url_dlg.h"
#include "registry.h"
#include "temp_files.h"
#include "test_http_server.h"
#include "url_fetch.h"

#include <QComboBox>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>

namespace qlm::test {


// Runs fn once on the first visible top-level window of type T.
template <typename T> void WhenShown(std::function<void(T*)> fn) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* found = dynamic_cast<T*>(w); found && found->isVisible()) {
                timer->stop();
                timer->deleteLater();
                fn(found);
                return;
            }
        }
    });
    timer->start();
}

// The dialog with the choice and error dialogs scripted.
class ScriptedOpenUrl : public CDlgOpenUrl {
public:
    using CDlgOpenUrl::CDlgOpenUrl;
    // Positions to choose; nullopt cancels.
    std::optional<std::vector<int>> choose;
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> listPages;
    std::deque<bool> errorAnswers;
    std::vector<std::string> errors;

protected:
    bool RunImageList(const std::string& page, const std::vector<std::string>& names,
                      std::vector<int>* chosen) override {
        listPages.push_back(page);
        lists.push_back(names);
        if (!choose) return false;
        *chosen = *choose;
        return true;
    }
    bool RunUrlError(const std::string& item, const std::string& error) override {
        errors.push_back(item + " " + error);
        if (errorAnswers.empty()) return false;
        const bool answer = errorAnswers.front();
        errorAnswers.pop_front();
        return answer;
    }
};

inline std::string Text(UINT id) { return LoadOwnString(id) ? LoadOwnString(id) : ""; }

inline std::string ReadRecent(int i) {
    std::string value;
    if (HKEY key = OpenProductKey(("URL List\\MRU" + std::to_string(i)).c_str(), TRUE)) {
        ReadStringValue(key, nullptr, value, 0, "");
        RegCloseKey(key);
    }
    return value;
}

inline DWORD ReadUseProxy() {
    DWORD value = 99;
    if (HKEY key = OpenProductKey("URL List\\PROXY", TRUE)) {
        RegReadDword(key, "Use Proxy", &value);
        RegCloseKey(key);
    }
    return value;
}

// The run folders left in the shared download place.
inline std::vector<std::string> RunFolders() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(SharedTempDir("QLMP30"), ec))
        found.push_back(entry.path().string());
    return found;
}

class OpenUrlTest : public BatchDialogTest {
protected:
    void SetUp() override {
        BatchDialogTest::SetUp();
        TempRootReset();
        m_limits = url::Limits();
        url::FetchLimits lowered;
        lowered.waitMs = 10000;
        url::SetLimits(lowered);
    }
    void TearDown() override {
        url::SetLimits(m_limits);
        TempRootReset();
        BatchDialogTest::TearDown();
    }
    static void SetAddress(CDlgOpenUrl& dialog, const std::string& text) {
        batch::ItemAs<QComboBox>(&dialog, 1000)->setEditText(QString::fromStdString(text));
    }
    static std::string Address(const CDlgOpenUrl& dialog) {
        return batch::ItemAs<QComboBox>(&dialog, 1000)->currentText().toStdString();
    }
    // The boxes shown as "first line|step"; the whole texts stay in shownTexts.
    std::vector<std::string> TakeMessages() {
        std::vector<std::string> shown;
        shownTexts.clear();
        for (const MessageBoxCall& call : prompts.boxes) {
            shown.push_back(call.text.substr(0, call.text.find("\r\n")) + "|" +
                            std::to_string(call.step));
            shownTexts.push_back(call.text);
        }
        prompts.boxes.clear();
        return shown;
    }
    std::vector<std::string> shownTexts;
    static std::string Msg(UINT id, int step) { return Text(id) + "|" + std::to_string(step); }

    // The server's sockets need the application's event loop: it comes first.
    struct AppFirst {
        AppFirst() { App(); }
    } appFirst;
    TestHttpServer server;

private:
    url::FetchLimits m_limits;
};

} // namespace qlm::test
