// The widget side of the window and prompt services: windows are widgets,
// boxes are QMessageBox and file prompts QFileDialog. The program registers
// both at start (InstallWidgetServices).
#pragma once

#include "prompt_service.h"
#include "window_service.h"

class QWidget;

namespace qlm {

// The handle of a widget (registered on first use, forgotten when the widget
// is destroyed), and back; null for unknown handles.
HWND HwndFromWidget(QWidget* widget);
QWidget* WidgetFromHwnd(HWND window);

class WidgetWindowService final : public IWindowService {
public:
    bool IsWindow(HWND window) const override;
    HWND MainWindow() const override;
    void PlaceRelativeToOwner(HWND window, HWND owner) override;
    void SetMainWidget(QWidget* widget);

private:
    HWND m_main = nullptr;
};

class WidgetPromptService final : public IPromptService {
public:
    int MessageBox(const MessageBoxCall& call) override;
    std::string FileDialog(FileDialogRequest& request) override;
    std::string FolderDialog(FolderDialogRequest& request) override;
    bool ColorDialog(ColorDialogRequest& request) override;
    void BeginArrowCursor() override;
    void EndArrowCursor() override;
};

// Registers process-wide instances of both services; idempotent.
void InstallWidgetServices();
WidgetWindowService& WidgetWindows();

} // namespace qlm
