// The library's C exports. No exception leaves them.
#include "qlmutil.h"

#include "crop_dlg.h"
#include "help_viewer.h"
#include "process.h"
#include "registry.h"
#include "resize_dlg.h"
#include "util_app.h"
#include "widget_services.h"

#include <QApplication>

#include <sys/stat.h>

namespace {

using namespace qlm::util;

constexpr const char* kProductKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";
constexpr const char* kRegistrar = "qlmshreg";
// Both sides have to reach this, so 5 x 400 pixels is too small and 6 x 6 passes.
constexpr int kMinImageSide = 6;
constexpr int kStarted = 33; // above 31: the registrar runs
constexpr int kFileNotFound = 2;

// A plain QCoreApplication is not enough, as widgets need a QApplication. With no instance at all
// the cast yields null and the answer is false.
bool HasQApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Size and 24-bit pixels of a locked buffer.
struct LockedImage {
    HBUF handle = 0;
    bool locked = false;
    CropImage image;

    explicit LockedImage(HBUF buffer) : handle(buffer) {
        int bits = 0;
        // Leaving here keeps locked false, so the destructor does not unlock a buffer that was
        // never locked.
        if (!buf32GetWHU(buffer, &image.width, &image.height, &bits))
            return;
        void* pixels = nullptr;
        locked = buf32Lock(buffer, kLockWriteWhole, &pixels) != FALSE;
        // Only 24-bit data is handed on as pixels. A buffer of another depth still keeps its
        // sizes, so it can pass BigEnough.
        if (locked && bits == 24)
            image.pixels = static_cast<const BYTE*>(pixels);
    }
    ~LockedImage() {
        if (locked)
            buf32Unlock(handle);
    }
    // A copy would unlock the same buffer a second time.
    LockedImage(const LockedImage&) = delete;
    LockedImage& operator=(const LockedImage&) = delete;

    bool BigEnough() const { return image.width >= kMinImageSide && image.height >= kMinImageSide; }
};

} // namespace

extern "C" {

int QlmCrop(HWND parent, HBUF original, HBUF current, RECT* crop, int* fromOriginal,
            int* dialogWidth, int* dialogHeight) {
    try {
        if (!parent || !original || !current || !crop || !fromOriginal || !dialogWidth ||
            !dialogHeight)
            return 0;
        // The application is tested first, because Started does its work only once and ties the
        // library's exit to the application that exists at that moment.
        if (!HasQApplication() || !Started())
            return 0;
        qlm::InstallHelpViewer();
        // Declared before the dialog, so both are destroyed after it and the pixels stay locked as
        // long as the dialog lives.
        LockedImage originalImage(original);
        LockedImage currentImage(current);
        // One image of sufficient size is enough to open the dialog; the message comes only when
        // both are too small.
        if (!originalImage.BigEnough() && !currentImage.BigEnough()) {
            UtilMessageBox(parent, kIdsTooSmall, kIdsTooSmallDetail, 0, 0, 0, 0, FALSE);
            return 0;
        }
        CCropDlg dialog(qlm::WidgetFromHwnd(parent), originalImage.image, currentImage.image,
                        *dialogWidth, *dialogHeight);
        const int answer = dialog.RunModal();
        *dialogWidth = dialog.RememberedWidth();
        *dialogHeight = dialog.RememberedHeight();
        // A cancel leaves crop and fromOriginal as the caller had them, though the dialog size has
        // already been copied back.
        if (answer != QDialog::Accepted)
            return 0;
        *fromOriginal = dialog.ChoseOriginal() ? 1 : 0;
        *crop = dialog.ChosenRect();
        return 1;
    } catch (...) {
        return 0;
    }
}

int QlmResample(HWND parent, HBUF original, HBUF current, int* width, int* height, int* quality,
                int* fromOriginal) {
    try {
        if (!parent || !original || !current || !width || !height || !quality || !fromOriginal)
            return 0;
        if (!HasQApplication() || !Started())
            return 0;
        qlm::InstallHelpViewer();
        // The dialog needs only the sizes, so nothing is locked here. If both images have a zero
        // side, RunModal returns Rejected without showing the dialog.
        int ow = 0, oh = 0, cw = 0, ch = 0;
        buf32GetWHU(original, &ow, &oh, nullptr);
        buf32GetWHU(current, &cw, &ch, nullptr);
        CResizeDlg dialog(qlm::WidgetFromHwnd(parent), ow, oh, cw, ch, *quality);
        if (dialog.RunModal() != QDialog::Accepted)
            return 0;
        *width = dialog.ResultWidth();
        *height = dialog.ResultHeight();
        *quality = dialog.Quality();
        *fromOriginal = dialog.ChoseOriginal() ? 1 : 0;
        return 1;
    } catch (...) {
        return 0;
    }
}

int QlmContextMenuState(void) {
    try {
        if (!Started())
            return 0;
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProductKey, &key) != ERROR_SUCCESS)
            return 0;
        DWORD type = 0, value = 0, size = sizeof value;
        const LSTATUS status =
            RegQueryValueEx(key, "ContextMenu", &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        // The type counts as well as the value: a DWORD of 1 gives 1, while a DWORD of 0 or a
        // string "1" gives 0.
        return status == ERROR_SUCCESS && type == REG_DWORD && size != 0 && value != 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int QlmSetContextMenu(int on) {
    try {
        if (!Started())
            return 0;
        std::string program = LibraryFolder();
        if (program.empty())
            return 0;
        qfdAddSlash(program);
        program += kRegistrar;
        if (qlm::StartProcess(program, {on ? "/ic" : "/uc"}, nullptr))
            return kStarted;
        struct stat info;
        // The file is looked at only after a failed start, to tell a program that stat cannot find
        // (2) from one that is there but did not start (0).
        return stat(program.c_str(), &info) != 0 ? kFileNotFound : 0;
    } catch (...) {
        return 0;
    }
}
}
