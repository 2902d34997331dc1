// The preferences sheet: pages that copy the stored settings into their
// controls when first shown and store the controls back only on OK.
#pragma once

#include "image_list.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "property_sheet.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class CColorWnd;
class CIconButton;
class CQSlicerDoc;
class CSpinButtonCtrl;
namespace qlm::panels { class ComboPresets; }

class CPrefSheet : public CPropertySheet {
public:
    // The document is the active one (null without); its browser paths and
    // preview are what the HTML preview page shows and refreshes.
    explicit CPrefSheet(QWidget* parent = nullptr, CQSlicerDoc* document = nullptr);
    ~CPrefSheet() override;

    CQSlicerDoc* GetDocument() const { return m_document; }
    // The URL, target and ALT tables as the pages edit them: a copy of the
    // program's tables, so that Cancel leaves those untouched.
    CPresetManager& TextTables() { return m_textTables; }
    // The shared image lists (0 formats and tools, 1 the output formats, 2
    // the preset manager's edit buttons).
    CImageList* SharedImageList(int which);

    // The Help button: the current page's topic in the main help file.
    void OnHelp();
    // The help topic of a page by its dialog id; 0 for another id.
    static int PageHelpTopic(UINT templateId);

private:
    CQSlicerDoc* m_document;
    CPresetManager m_textTables;
    CImageList m_imageLists[kSharedImageListCount];
    bool m_imageListsLoaded = false;
};

// What OK of the sheet changes in the running program, one call per step.
class IPreferenceSteps {
public:
    virtual ~IPreferenceSteps() = default;
    virtual void SetHiColorDither(BOOL on) = 0;
    virtual void SetShellMenu(int on) = 0;
    virtual void RedrawView() = 0;
    virtual void SetUndoLimit(int levels) = 0;
    // The HTML preview page's three paths.
    virtual void SetBrowserPaths() = 0;
    virtual void SaveTextTables() = 0;
    // All preset tables freed and loaded again from the store.
    virtual void ReloadPresets() = 0;
    virtual void NotifyCurrentPage(int what, int argument) = 0;
    virtual void RefreshOptimizer() = 0;
};

// What there is to apply the settings to.
struct PreferenceTargets {
    bool view = false;
    bool document = false;
    bool presets = false;
    // The HTML preview page was shown: only then do its paths count.
    bool previewShown = false;
    int workMode = 0;
};

// The steps after OK, in their order, from the stored settings.
void ApplyPreferences(IPreferenceSteps& steps, const PreferenceTargets& targets);

// A flat browse-style icon button with its tool tip.
CIconButton* MakePrefIconButton(QWidget* page, int id, int list, int image, UINT tipId);

// General: start mode, undo levels, resize quality, display and shell
// switches, default folders.
class CPrefPage1 : public CPropertyPage {
public:
    CPrefPage1();

    void OnInitDialog() override;
    BOOL OnKillActive() override;
    void OnOK() override;

    // The undo-levels edit lost the focus: its number clamped into 1..50.
    void OnUndoLevelsKillFocus();
    bool WasShown() const { return m_shown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LONG& StartModeField() const;
    void BrowseFolder(QLineEdit* edit, UINT titleId);

    bool m_shown = false;

    QComboBox* m_startMode;
    QLineEdit* m_undoLevels;
    CSpinButtonCtrl* m_undoSpin;
    QComboBox* m_resizeQuality;
    QCheckBox* m_hiColorDither;
    QCheckBox* m_shellMenu;
    QCheckBox* m_visualOpen;
    QLineEdit* m_imageDir;
    QLineEdit* m_audioDir;
    QHBoxLayout* m_imageRow;
    QHBoxLayout* m_audioRow;
};

// JavaScript: the rollover mode and event.
class CPrefPage6 : public CPropertyPage {
public:
    CPrefPage6();

    void OnInitDialog() override;
    void OnOK() override;

private:
    QButtonGroup* m_mode;
    QButtonGroup* m_event;
};

// Slicing (304) and image map (305): the colour wells and the default URL,
// target and ALT texts of new cells or areas.
class CPrefLinkPage : public CPropertyPage {
public:
    struct Well {
        int id;
        LONG PreferSettingsData::*field;
        const char* label;
    };

    void OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    void OnOK() override;

    // A text combo (0 URL, 1 target, 2 ALT) lost the focus: its text goes
    // into the sheet's copy of its table.
    void OnLinkKillFocus(int field);
    // A colour well received the keyboard focus.
    void OnWellFocus(CColorWnd* well);

    QComboBox* LinkCombo(int field) const { return m_links[size_t(field)]; }

protected:
    CPrefLinkPage(UINT templateId, const char* caption, std::vector<Well> wells,
                  std::array<LONG PreferSettingsData::*, 3> linkFields);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<Well> m_wellInfo;
    std::vector<CColorWnd*> m_wells;
    std::array<LONG PreferSettingsData::*, 3> m_linkFields;
    std::array<QComboBox*, 3> m_links{};
    bool m_urlHadFocus = false;
    bool m_inDialog = false;
};

// Image slicing: slice-line colours, default link texts, slice lines only.
class CPrefPage2 : public CPrefLinkPage {
public:
    CPrefPage2();
    void OnInitDialog() override;
    void OnOK() override;

private:
    QCheckBox* m_linesOnly;
};

// Image map: area colours and default link texts.
class CPrefPage3 : public CPrefLinkPage {
public:
    CPrefPage3();
};

// Image optimisation: default format, line speed and three switches.
class CPrefPage4 : public CPropertyPage {
public:
    CPrefPage4();
    void OnInitDialog() override;
    void OnOK() override;
    void SelectFormat(int format);

private:
    std::array<CIconButton*, 3> m_formats{};
    QComboBox* m_lineSpeed;
    QCheckBox* m_beep;
    QCheckBox* m_detect;
    QCheckBox* m_comments;
};

// Page background: white, black or a colour, an optional image and its
// offsets.
class CPrefPage5 : public CPropertyPage {
public:
    CPrefPage5();
    void OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    void OnOK() override;
    void OnControlNotify(UINT id, UINT code, QWidget* control) override;

private:
    void OnKind(int kind);
    void OnImageCheck();
    void Browse();
    bool CheckOffset(QLineEdit* edit);

    std::array<QRadioButton*, 3> m_kinds{};
    CColorWnd* m_color;
    QCheckBox* m_useImage;
    QLineEdit* m_imagePath;
    CIconButton* m_browse;
    QLineEdit* m_offsetX;
    QLineEdit* m_offsetY;
    CSpinButtonCtrl* m_spinX;
    CSpinButtonCtrl* m_spinY;
    bool m_armed = false;
};

// HTML preview: the browsers, detection, encoding and two switches.
class CPrefPage7 : public CPropertyPage {
public:
    CPrefPage7();
    void OnInitDialog() override;
    void OnOK() override;

    // Whether the page was shown: only then do its paths count.
    bool WasShown() const { return m_shown; }
    const std::string& IePath() const { return m_iePath; }
    const std::string& NetscapePath() const { return m_netscapePath; }
    const std::string& CustomPath() const { return m_customPath; }

private:
    void OnDetect();
    void Browse(int kind);
    void SyncPaths();
    void UpdateCustomIcon();

    std::string m_iePath;
    std::string m_netscapePath;
    std::string m_customPath;
    LONG m_detection;
    bool m_shown = false;
    QLineEdit* m_edits[3];
    CIconButton* m_browse[3];
    QCheckBox* m_detect;
    QLabel* m_customIcon;
    QLabel* m_noIcon;
    QComboBox* m_charset;
    QCheckBox* m_absolute;
    QCheckBox* m_frameBox;
};
