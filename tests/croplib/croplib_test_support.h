// What the library's tests share: the widget windows with scripted prompts,
// counted beeps, and 24-bit test images in buffers.
#pragma once

#include "control_command.h"
#include "q32base.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "window_service.h"
#include "wintypes.h"

#include <QWidget>

#include <memory>
#include <string>

namespace qlm::test {

// Windows are widgets (as in the program); every prompt is scripted; beeps
// of the library are counted; the library has started.
class CropLibEnv {
public:
    CropLibEnv();
    ~CropLibEnv();
    CropLibEnv(const CropLibEnv&) = delete;
    CropLibEnv& operator=(const CropLibEnv&) = delete;

    // A shown top-level window to own the dialogs.
    HWND Parent();
    int Beeps() const;

    ScopedTestEnv env;
    ScriptedPrompts prompts;

private:
    std::unique_ptr<QWidget> m_parent;
    IWindowService* m_previousWindows = nullptr;
};

// Rejects every modal dialog that opens while it lives and counts them.
class ModalCloser {
public:
    ModalCloser();
    ~ModalCloser();
    ModalCloser(const ModalCloser&) = delete;
    ModalCloser& operator=(const ModalCloser&) = delete;
    int Closed() const { return m_closed; }

private:
    class QTimer* m_timer;
    int m_closed = 0;
};

// The control with the id among the dialog's children.
template <typename T> T* ById(QWidget* dialog, int id) {
    for (T* child : dialog->findChildren<T*>())
        if (GetDlgCtrlID(child) == id)
            return child;
    return nullptr;
}

// A 24-bit buffer of the size with a colour pattern; the caller frees it.
HBUF MakeBuffer(int width, int height);
// 24-bit pixels (3 bytes a pixel) with a pattern, for the dialogs directly.
std::string MakePixels(int width, int height);
// A photo-like picture: the first wallpaper found, else a drawn landscape.
std::string PhotoPixels(int width, int height);

} // namespace qlm::test
