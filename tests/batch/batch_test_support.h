// Shared set-up of the batch dialog tests: a fresh settings store with the
// batch defaults, scripted prompts, loaded presets and the screenshot folder.
#pragma once

#include "app_test_support.h"
#include "batch_controls.h"
#include "batch_settings.h"
#include "message.h"
#include "preset_manager.h"
#include "scripted_prompts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>

#include <filesystem>
#include <string>

namespace qlm::test {

// Gives a batch dialog test a known starting state and puts the global state back afterwards.
// SetUp keeps copies of both batch stores, fills them with defaults and registers the loaded
// presets, so a test changes only the values it is about. The static helpers find controls by
// their numeric id below a root widget, and the message boxes a dialog shows are collected in
// prompts until TakeBoxes fetches them. A derived fixture that overrides SetUp or TearDown has to
// call these versions too.
class BatchDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::filesystem::create_directories(env.WorkDir());
        m_store = BatchStore;
        m_urlStore = UrlBatchStore;
        // The stores are emptied before the defaults are set, so fields the default functions do
        // not touch also start the same in every test.
        BatchStore = BatchValues{};
        UrlBatchStore = UrlBatchValues{};
        SetDefaultBatchSettings();
        SetDefaultBatchFlag();
        SetDefaultUrlBatchSettings();
        SetDefaultUrlBatchFlag();
        presets.Load();
        SetPresetManager(&presets);
        MessageBoxesOn = 1;
    }
    void TearDown() override {
        // The program must not keep a pointer to presets, which is destroyed together with the
        // fixture.
        SetPresetManager(nullptr);
        BatchStore = m_store;
        UrlBatchStore = m_urlStore;
    }
    // Texts of the boxes shown so far, and forgets them.
    std::vector<std::string> TakeBoxes() {
        std::vector<std::string> texts;
        for (const MessageBoxCall& call : prompts.boxes) texts.push_back(call.text);
        prompts.boxes.clear();
        return texts;
    }
    static QWidget* Ctl(const QWidget* root, int id) { return batch::Item(root, id); }
    static void Click(const QWidget* root, int id) {
        auto* button = batch::ItemAs<QAbstractButton>(root, id);
        ASSERT_NE(button, nullptr) << id;
        // As with a real mouse click, a disabled button ignores this call.
        button->click();
    }
    static void SetText(const QWidget* root, int id, const std::string& text) {
        auto* edit = batch::ItemAs<QLineEdit>(root, id);
        ASSERT_NE(edit, nullptr) << id;
        // This emits textChanged but not textEdited; a test of what happens on typing has to send
        // keys instead.
        edit->setText(QString::fromStdString(text));
    }
    static bool IsChecked(const QWidget* root, int id) {
        return batch::ItemAs<QAbstractButton>(root, id)->isChecked();
    }
    static void Screenshot(QWidget* window, const std::string& name) {
        const QString dir = QString(QLM_SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(dir));
        // Controls made while the window shows appear from the event loop.
        ProcessEvents();
        EXPECT_TRUE(window->grab().toImage().save(dir + "/" + QString::fromStdString(name) + ".png"));
    }
    std::string Folder(const std::string& name) {
        const std::string path = env.WorkDir() + "/" + name;
        // A folder that already exists is not an error, so a test may ask for the same name again.
        std::filesystem::create_directories(path);
        return path;
    }

    // Declared first, so the environment is set up before the prompts and presets and outlives
    // them.
    ScopedTestEnv env;
    ScriptedPrompts prompts;
    CPresetManager presets;

private:
    BatchValues m_store;
    UrlBatchValues m_urlStore;
};

} // namespace qlm::test
