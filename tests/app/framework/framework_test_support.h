// A small program on the machinery for its tests: a document and a view
// that record the commands they get, a frame, and the one QApplication.
#pragma once

#include "document.h"
#include "frame_wnd.h"
#include "view.h"
#include "win_app.h"

#include <QApplication>

#include <string>
#include <vector>

namespace qlm::test {

QApplication& FrameworkApp();
void RegisterTestResources();

inline constexpr UINT kTestResource = 7001;
inline constexpr UINT kCmdViewOnly = 40001;
inline constexpr UINT kCmdDocOnly = 40002;
inline constexpr UINT kCmdEverywhere = 40003;
inline constexpr UINT kCmdNobody = 40004;
inline constexpr UINT kCmdUndoLike = 40005;

class TestDocument final : public CDocument {
public:
    TestDocument();
    std::vector<std::string>* log = nullptr;
    bool saveResult = true;
    std::vector<std::string> savedTo;
    BOOL OnSaveDocument(const std::string& path) override;
    BOOL OnOpenDocument(const std::string& path) override;
    std::string undoName; // the undo item's name, "" for none
};

class TestView final : public CView {
public:
    TestView();
    std::vector<std::string>* log = nullptr;
};

class TestFrame final : public CFrameWnd {
public:
    TestFrame();
    std::vector<std::string>* log = nullptr;
};

class TestApp final : public CWinApp {
public:
    TestApp();
    std::vector<std::string>* log = nullptr;
};

} // namespace qlm::test
