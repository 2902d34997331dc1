// The table and cell dialogs of the document's commands: new table, table
// properties, cell properties (these two share the background choice) and
// even slicing. Each runs modally; refusals keep it open with the offending
// control corrected or focused, and nothing in the document changes before
// OK has checked everything.
#pragma once

#include "wintypes.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>

class CCellImageSource;
class CColorWnd;
class CIconButton;
class CNumEdit;
class CQSlicerDoc;
class CTextEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

class CDlgNewTable : public QDialog {
public:
    static constexpr UINT IDD = 261;
    static constexpr int kWidthId = 1296;
    static constexpr int kHeightId = 1297;
    static constexpr int kRowsId = 1116;
    static constexpr int kColumnsId = 704;
    static constexpr int kLiveCheckMs = 900;

    explicit CDlgNewTable(QWidget* parent = nullptr);
    int DoModal();

    // The live check of the timer: corrects every value out of range, each
    // with its message, then runs again after 900 ms.
    void LiveCheck();
    bool IsLiveCheckRunning() const { return m_timer.isActive(); }
    int LiveCheckInterval() const { return m_timer.interval(); }
    void accept() override;

    int m_width = 320;
    int m_height = 200;
    int m_rows = 1;
    int m_columns = 1;

private:
    // Shows the message with the live check paused, so boxes never stack.
    void Refuse(QLineEdit* edit, int value, UINT textId, int argument = 0);

    QLineEdit* m_edits[4] = {};
    QTimer m_timer;
};

// The background choice of the table and cell dialogs: none, a colour in the
// well, or an image file.
class CDlgBackground : public QDialog {
public:
    static constexpr int kNoneId = 1293;
    static constexpr int kColorId = 1294;
    static constexpr int kImageId = 1295;
    static constexpr int kWellId = 560;
    static constexpr int kPathId = 500;
    static constexpr int kBrowseId = 1306;
    static constexpr int kWidthId = 1296;
    static constexpr int kHeightId = 1297;

    // 1293, 1294 or 1295.
    int Choice() const;
    std::string Path() const;
    COLORREF WellColor() const;
    bool IsColorDialogArmed() const { return m_openColor != 0; }

protected:
    CDlgBackground(UINT dialogId, const char* caption, DWORD helpTopic, QWidget* parent);
    // Sets the controls from the source (null: none).
    void LoadSource(const CCellImageSource* source);
    // The common rows; the dialog adds its own below.
    class QGridLayout* Grid() const { return m_grid; }
    void Finish();
    void customEvent(QEvent* event) override;
    // A cancelled file prompt always switches to none in the cell dialog.
    bool m_cancelMeansNone = false;

private:
    void OnChoice(int id);
    void OnBrowse();

    DWORD m_helpTopic;
    int m_openColor = 1;
    QRadioButton* m_radios[3] = {};
    CColorWnd* m_well = nullptr;
    CTextEdit* m_path = nullptr;
    CIconButton* m_browse = nullptr;
    class QGridLayout* m_grid = nullptr;
};

class CDlgTableProperties : public CDlgBackground {
public:
    static constexpr UINT IDD = 256;
    static constexpr DWORD kHelpTopic = 20375;

    CDlgTableProperties(CCellImageSource& source, int width, int height, QWidget* parent = nullptr);
    int DoModal();
    void accept() override;

private:
    CCellImageSource& m_source;
};

class CDlgCellProperties : public CDlgBackground {
public:
    static constexpr UINT IDD = 257;
    static constexpr DWORD kHelpTopic = 20370;
    static constexpr int kImageWidthId = 1298;
    static constexpr int kImageHeightId = 1300;
    static constexpr int kNameId = 1301;

    CDlgCellProperties(CQSlicerDoc& doc, int cell, QWidget* parent = nullptr);
    int DoModal();
    void accept() override;

    // The name the edit starts with when the cell has none.
    static std::string DefaultName(const CQSlicerDoc& doc, int cell);

private:
    CQSlicerDoc& m_doc;
    int m_cell;
    CTextEdit* m_name = nullptr;
};

class CDlgEvenSlice : public QDialog {
public:
    static constexpr UINT IDD = 138;
    static constexpr int kWholeId = 1307;
    static constexpr int kSelectedId = 1308;
    static constexpr int kRowsId = 500;
    static constexpr int kColumnsId = 501;
    static constexpr int kRowsSpinId = 510;
    static constexpr int kColumnsSpinId = 511;

    explicit CDlgEvenSlice(CQSlicerDoc& doc, QWidget* parent = nullptr);
    int DoModal();
    void accept() override;

private:
    // The ranges of the whole image or of the current cell.
    void SetRanges(bool wholeImage);

    CQSlicerDoc& m_doc;
    QRadioButton* m_whole = nullptr;
    CNumEdit* m_rows = nullptr;
    CNumEdit* m_columns = nullptr;
};
