// Small image files for the cell tests, written with Qt.
#pragma once

#include <QImage>

#include <functional>
#include <string>

// A PNG of w x h whose pixel (x, y) has the colour colourAt(x, y) (0xRRGGBB).
inline bool WriteTestPng(const std::string& path, int w, int h,
                         const std::function<unsigned(int, int)>& colourAt) {
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, 0xFF000000u | colourAt(x, y));
    return image.save(QString::fromStdString(path), "PNG");
}

inline bool WriteTestPng(const std::string& path, int w, int h) {
    return WriteTestPng(path, w, h, [](int x, int y) { return unsigned(x * 5 + y * 3) & 0xFF; });
}
