/*
 * Builds the small program the framework tests run on. RegisterTestResources puts a menu, toolbar,
 * accelerator and document string under one id, and the document, view and frame register handlers
 * that write a word to a shared log. The log pointer may be null, so each handler checks it first.
 * The order of the words shows which target a command reached.
 */
#include "test_application.h"
#include "framework_test_support.h"

#include "afx_ids.h"
#include "resource_set.h"

namespace qlm::test {

QApplication& FrameworkApp() {
    return qlm::test::TestApplication();
}

void RegisterTestResources() {
    RegisterMenu(kTestResource,
                 {MenuItemTemplate{0, "文件(&F)",
                                   {{kCmdFileOpen, "打开(&O)...\tCtrl+O", {}},
                                    {},
                                    {kCmdFileMruFirst, "最近的文件", {}},
                                    {},
                                    {kCmdAppExit, "退出(&X)", {}}}},
                  MenuItemTemplate{0, "编辑(&E)",
                                   {{kCmdUndoLike, "撤消(&U)\tCtrl+Z", {}},
                                    {kCmdViewOnly, "View", {}},
                                    {kCmdDocOnly, "Doc", {}},
                                    {kCmdEverywhere, "All", {}},
                                    {kCmdNobody, "Nobody", {}}}}});
    // The 0 entry takes a place of its own, so kCmdDocOnly sits at index 2.
    RegisterToolbar(kTestResource, {kCmdFileOpen, 0, kCmdDocOnly, kCmdNobody});
    RegisterAccelerators(kTestResource, {{"Ctrl+Z", kCmdUndoLike}});
    // Fields are split at line breaks and counted from 0: the empty one must stay, or "All (*.*)"
    // is no longer field 3.
    RegisterDocString(kTestResource, "Test\n\nTest\nAll (*.*)\n.txt");
}

TestDocument::TestDocument() {
    OnCommand(kCmdDocOnly, [this] { if (log) log->push_back("doc"); });
    // The view takes this command first, so "doc all" in the log means the route changed.
    OnCommand(kCmdEverywhere, [this] { if (log) log->push_back("doc all"); });
    // The undo item's name goes into the menu text, as the document's undo does.
    OnCommand(kCmdUndoLike, [this] { if (log) log->push_back("undo"); });
    OnUpdate(kCmdUndoLike, [this](CCmdUI& ui) {
        ui.SetText("撤消" + undoName + "(&U)\tCtrl+Z");
        ui.Enable(!undoName.empty());
    });
}

BOOL TestDocument::OnSaveDocument(const std::string& path) {
    // The path is recorded before the result is known, so a failing save still counts as one
    // attempt.
    savedTo.push_back(path);
    return saveResult;
}

BOOL TestDocument::OnOpenDocument(const std::string& path) {
    if (path.find("bad") != std::string::npos) {
        SetModifiedFlag(TRUE); // a failed read that touched the document
        return FALSE;
    }
    return TRUE;
}

TestView::TestView() {
    OnCommand(kCmdViewOnly, [this] { if (log) log->push_back("view"); });
    OnCommand(kCmdEverywhere, [this] { if (log) log->push_back("view all"); });
}

TestFrame::TestFrame() {
    OnCommand(kCmdEverywhere, [this] { if (log) log->push_back("frame all"); });
}

TestApp::TestApp() {
    SetRegistryKey("Test Company");
    SetProfileName("Test Product\\1.0");
}

} // namespace qlm::test
