// Stand-in for the palette bar until it is built: an empty dialog bar with
// the operations the frame calls, keeping a log of the calls it received.
#pragma once

#include "control_bars.h"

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

// The palette bar (dialog bar 166).
class CDlgOptPal final : public CDialogBar, public CallLog {
public:
    explicit CDlgOptPal(CFrameWnd* owner);
    BOOL InitBar();
};
