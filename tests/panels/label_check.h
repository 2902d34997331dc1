// Whether the labels of a window show their texts whole.
#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace qlm::test {

// Every visible one-line label inside root is as wide as its text and lies
// inside root.
inline void ExpectLabelsWhole(QWidget* root) {
    ASSERT_NE(root, nullptr);
    QCoreApplication::processEvents();
    if (root->layout()) root->layout()->activate();
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || label->wordWrap()) continue;
        const QRect shown(label->mapTo(root, QPoint(0, 0)), label->size());
        EXPECT_GE(label->contentsRect().width(),
                  label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
        EXPECT_TRUE(root->rect().contains(shown)) << label->text().toStdString();
    }
}

} // namespace qlm::test
