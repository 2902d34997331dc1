// A document host for the edit and command tests: scripted dialogs and the
// navigator's image, over the recording host; plus a fixture that opens
// small images with fixed settings.
#pragma once

#include "doc_test_support.h"
#include "message.h"
#include "prefer_settings.h"
#include "rollover_state.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "ui_settings.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>
#include <string>

namespace qlm::test {

// Lets document commands run with no real dialogs. A test fills an optional with the answer it
// wants, and the matching override hands it to the command as if a user had typed it; an empty
// optional stands for Cancel. The fixture below installs one such host next to scripted prompts,
// saves the global settings before each test and puts them back afterwards. Its helpers open an
// image, add slice lines with their undo item, and read back line positions, undo names and
// command states.
class CommandDocHost : public RecordingDocHost {
public:
    std::optional<NewTableValues> newTable;
    std::optional<CropRequest> crop;       // the answer; dialog sizes come back too
    std::optional<ResampleRequest> resample;
    CQAikImage* navigatorImage = nullptr;
    int navigatorType = 0;
    int repeatRuns = 0;

    // Leaves the caller's values untouched on Cancel, so a test can check that the document stays
    // as it was.
    BOOL RunNewTableDialog(NewTableValues* values) override {
        if (!newTable) return FALSE;
        *values = *newTable;
        return TRUE;
    }
    // Logs the call before looking at the answer, so a test can prove that the dialog was never
    // reached, even when an answer was waiting.
    int RunCropDialog(CropRequest* request) override {
        calls.push_back("RunCropDialog");
        if (!crop) return 0;
        request->rect = crop->rect;
        request->fromOriginal = crop->fromOriginal;
        request->dialogWidth = crop->dialogWidth;
        request->dialogHeight = crop->dialogHeight;
        return 1;
    }
    int RunResampleDialog(ResampleRequest* request) override {
        if (!resample) return 0;
        request->width = resample->width;
        request->height = resample->height;
        request->quality = resample->quality;
        request->fromOriginal = resample->fromOriginal;
        return 1;
    }
    BOOL RunRepeatCellPropsDialog(CQSlicerDoc&) override {
        ++repeatRuns;
        return TRUE;
    }
    void SyncPropertyBar() override { calls.push_back("SyncPropertyBar"); }
    int NavigatorImageSourceType() override { return navigatorType; }
    CQAikImage* NavigatorSourceImage() override { return navigatorImage; }
};

// Writes RGB without alpha in one flat colour; returns false when the file cannot be saved.
inline bool WriteTestPng(const std::string& path, int width, int height,
                         QColor colour = QColor(10, 120, 200)) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return image.save(QString::fromStdString(path), "PNG");
}

// Fixed preferences, a scripted prompt service and an installed host.
class DocCommandTest : public ::testing::Test {
protected:
    // The copies come first, because SetDefaultUiSettings overwrites what TearDown has to restore.
    void SetUp() override {
        m_ui = UiSettings;
        m_defaultImageDir = PreferDefaultImageDir;
        SetDefaultUiSettings();
        PreferFlags &= ~kPreferSnapToImage;
        MessageBoxesOn = 1;
    }
    void TearDown() override {
        UiSettings = m_ui;
        PreferDefaultImageDir = m_defaultImageDir;
    }

    std::string Png(const std::string& name, int width, int height,
                    QColor colour = QColor(10, 120, 200)) {
        const std::string path = env.WorkDir() + "/" + name;
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a string cannot do.
        EXPECT_TRUE(WriteTestPng(path, width, height, colour));
        return path;
    }
    // Opens a fresh image of that size; the document is not modified after.
    void Open(CQSlicerDoc& doc, int width, int height) {
        ASSERT_TRUE(doc.OnOpenDocument(Png("image.png", width, height)));
        ASSERT_TRUE(doc.HasImage());
        ASSERT_EQ(doc.WorkImage().Width(), width);
    }
    // A whole-image slice line, recorded as the slicing tool records it.
    void AddLine(CQSlicerDoc& doc, int pos, BOOL vertical) {
        CSLineMgr* lines = doc.GetLines();
        ASSERT_NE(lines, nullptr);
        // Recorded before the line goes in, so each AddLine leaves an undo item of its own.
        doc.RecordUndo(kUndoAddSliceLine);
        ASSERT_TRUE(lines->AddSegment(pos, 0,
                                      vertical ? lines->GetHeight() : lines->GetWidth(),
                                      vertical));
        // Rebuilds the cells from the lines, so look up cell indexes and pointers again after each
        // AddLine.
        ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
    }
    std::vector<int> LinePositions(CQSlicerDoc& doc, BOOL vertical) {
        std::vector<int> out;
        const CSLineMgr* lines = doc.GetLines();
        // A document without a line manager gives an empty vector instead of a crash.
        for (int i = 0; lines && i < lines->CountLines(vertical); ++i)
            out.push_back(lines->GetLinePosition(vertical, i));
        return out;
    }
    std::string UndoName(CQSlicerDoc& doc) {
        std::string name;
        doc.UndoManager().GetUndoName(&name, 0);
        return name;
    }
    bool Enabled(CQSlicerDoc& doc, UINT id) { return QueryCommandUi(doc, id).IsEnabled(); }

    ScopedTestEnv env;
    ScriptedPrompts prompts;
    CommandDocHost host;
    // Declared after host and therefore destroyed before it, so the installed pointer does not
    // outlive the host.
    ScopedDocHost installed{&host};

private:
    UiSettingsData m_ui{};
    std::string m_defaultImageDir;
    ScopedDefaultPreferences m_preferences;
};

} // namespace qlm::test
