// The visual open library's test host.
//   vodemo modal [folder] [flags] [settings key] [buffer size]
//     runs the modal dialog, then prints "result N", "readonly N" and one
//     "file PATH" line per entry of the result buffer;
//   vodemo modeless [folder] [flags] [settings key]
//     shows the modeless form and prints "file PATH readonly N value N" for
//     each file it delivers; ends when the form is hidden.
#include "qvofn.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Deliver(const char* path, int readOnly, int value) {
    std::printf("file %s readonly %d value %d\n", path, readOnly, value);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "modal";
    const std::string folder = argc > 2 ? argv[2] : "";
    const DWORD flags = argc > 3 ? DWORD(std::strtoul(argv[3], nullptr, 0)) : kVoMultiSelect;
    const std::string key = argc > 4 ? argv[4] : "Software\\Quenra Systems\\vodemo";
    if (mode == "modal") {
        const int size = argc > 5 ? std::atoi(argv[5]) : 2048;
        std::vector<char> buffer(std::size_t(std::max(size, 1)), '\0');
        VISUALOPENFILENAME request{};
        request.lStructSize = 52;
        request.lpstrFile = buffer.data();
        request.nMaxFile = size;
        request.lpstrInitialDir = folder.c_str();
        request.lpstrTitle = "";
        request.Flags = flags;
        request.lpstrRegKey = key.c_str();
        const int result = qGetVisaulOpenFileName(&request);
        std::printf("result %d\nreadonly %d\n", result, request.bReadOnly);
        for (const char* p = buffer.data(); result && *p; p += std::strlen(p) + 1)
            std::printf("file %s\n", p);
        return 0;
    }
    if (mode != "modeless") {
        std::fprintf(stderr, "usage: vodemo modal|modeless [folder] [flags] [key] [size]\n");
        return 2;
    }
    const HWND window = qCreateVisaulOpen(nullptr, Deliver, 7, "vodemo", folder.c_str(), flags,
                                          nullptr, 0, 0, key.c_str(), 0);
    if (!window) {
        std::printf("no dialog\n");
        return 1;
    }
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) return;
        qDestryVisaulOpen(window);
        app.quit();
    });
    watch.start(200);
    return app.exec();
}
