/*
 * Builds the surroundings for the crop library's tests: an environment that puts widget windows,
 * scripted prompts and a beep counter in place before it starts the library, a timer that rejects
 * modal dialogs, and makers of 24-bit test pictures. The beep hook is a plain function without an
 * object, so its counter is shared by the whole file and set to zero by each new environment. The
 * picture makers return tightly packed rows, which the buffer maker copies in one block.
 */
#include "croplib_test_support.h"

#include "test_application.h"
#include "util_app.h"
#include "widget_services.h"
#include "window_service.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>

#include <QImage>
#include <QPainter>
#include <cstring>

namespace qlm::test {

namespace {
int g_beeps = 0;
void CountBeep() {
    ++g_beeps;
}
} // namespace

CropLibEnv::CropLibEnv() {
    TestApplication();
    InstallWidgetServices();
    // Read after the widget services are installed, so the destructor puts back what is registered
    // at this point.
    m_previousWindows = WindowService();
    SetWindowService(&WidgetWindows());
    // The widget services register their prompts as well; the scripted ones
    // come back on top.
    SetPromptService(&prompts);
    g_beeps = 0;
    util::SetBeepHook(&CountBeep);
    util::SetShowMbFunction(nullptr);
    util::Started();
}

CropLibEnv::~CropLibEnv() {
    util::SetBeepHook(nullptr);
    util::SetShowMbFunction(nullptr);
    SetWindowService(m_previousWindows);
}

// A modal dialog blocks its caller but runs an event loop, and the timer fires inside it. One
// dialog is rejected per tick, so nested ones close from the top down. One that stays open is
// counted again.
ModalCloser::ModalCloser() : m_timer(new QTimer) {
    QObject::connect(m_timer, &QTimer::timeout, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++m_closed;
            dialog->reject();
        }
    });
    m_timer->start(10);
}

ModalCloser::~ModalCloser() {
    delete m_timer;
}

HWND CropLibEnv::Parent() {
    if (!m_parent) {
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(200, 100);
        m_parent->show();
    }
    return HwndFromWidget(m_parent.get());
}

int CropLibEnv::Beeps() const {
    return g_beeps;
}

// The first two bytes run from 0 to 255 across and down: at width 100, x = 99 gives 99 * 255 / 99
// = 255. The lower bound of 1 avoids dividing by zero for a single column or row.
std::string MakePixels(int width, int height) {
    std::string pixels(std::size_t(width) * height * 3, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char* p = &pixels[(std::size_t(y) * width + x) * 3];
            p[0] = char(x * 255 / std::max(width - 1, 1));
            p[1] = char(y * 255 / std::max(height - 1, 1));
            p[2] = char(((x / 8 + y / 8) % 2) * 160);
        }
    return pixels;
}

HBUF MakeBuffer(int width, int height) {
    HBUF buffer = 0;
    const BYTE fill[3] = {0, 0, 0};
    if (!buf32Alloc(&buffer, 24, width, height, kBufKindFilled, fill))
        return 0;
    const std::string pixels = MakePixels(width, height);
    void* rows = nullptr;
    if (buf32Lock(buffer, kLockWriteWhole, &rows)) {
        std::memcpy(rows, pixels.data(), pixels.size());
        buf32Unlock(buffer);
    }
    return buffer;
}

std::string PhotoPixels(int width, int height) {
    QImage photo;
    const QDir walls("/usr/share/wallpapers");
    for (const QString& name : walls.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir images(walls.filePath(name + "/contents/images"));
        for (const QString& file : images.entryList({"*.jpg", "*.png"}, QDir::Files)) {
            if (photo.load(images.filePath(file)))
                break;
        }
        // The inner break leaves only the file loop, so this check ends the folder search.
        if (!photo.isNull())
            break;
    }
    if (photo.isNull()) {
        photo = QImage(width, height, QImage::Format_RGB888);
        QPainter p(&photo);
        QLinearGradient sky(0, 0, 0, height);
        sky.setColorAt(0, QColor(70, 130, 200));
        sky.setColorAt(1, QColor(230, 200, 150));
        p.fillRect(photo.rect(), sky);
        p.setBrush(QColor(60, 110, 50));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(width / 3, height), width / 2, height / 2);
        p.setBrush(QColor(250, 220, 90));
        p.drawEllipse(QPoint(width * 3 / 4, height / 4), width / 12, width / 12);
    }
    photo = photo.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB888);
    std::string pixels(std::size_t(width) * height * 3, '\0');
    // Copied row by row because QImage pads its lines to 4 bytes: a width of 5 uses 15 bytes of
    // 16.
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[std::size_t(y) * width * 3], photo.constScanLine(y),
                    std::size_t(width) * 3);
    return pixels;
}

} // namespace qlm::test
