// Stand-in for the palette bar until it is built: an empty dialog bar with
// the operations the frame calls, keeping a log of the calls it received.
#pragma once

#include "control_bars.h"
#include "dlg_optimizer.h"

#include <string>
#include <vector>

// The calls a stand-in bar received, as "Name args" lines.
class CallLog {
public:
    void Add(std::string call) { m_calls.push_back(std::move(call)); }
    const std::vector<std::string>& Calls() const { return m_calls; }
    void Clear() { m_calls.clear(); }

private:
    std::vector<std::string> m_calls;
};

// The palette bar (dialog bar 166). It holds no palette, so the optimiser's
// eyedropper picks nothing.
class CDlgOptPal final : public CDialogBar, public CallLog, public IPaletteBarSink {
public:
    explicit CDlgOptPal(CFrameWnd* owner);
    BOOL InitBar();

    void SetPalette(const std::vector<COLORREF>* entries, BOOL transparent,
                    BOOL readOnly) override;
    BOOL HasPalette() override { return FALSE; }
    void SelectIndex(int a, int b) override;
    void SelectRange(int a, int b) override;
    void ShowColorInfo(LONG colour) override;
};
