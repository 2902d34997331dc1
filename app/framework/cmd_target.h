// Command routing: each target keeps a map from command ids to handlers and
// to update handlers. A frame routes a command to its view, the document, the
// frame itself and the application, in that order; the first target with a
// handler takes it. A command nobody handles is disabled.
#pragma once

#include "cmd_ui.h"

#include <functional>
#include <vector>

enum class CmdMode {
    Execute, // run the handler
    Update,  // run the update handler on the CCmdUI
    Probe,   // only tell whether a handler exists
};

class CCmdTarget {
public:
    using Handler = std::function<void()>;
    using RangeHandler = std::function<void(UINT id)>;
    using UpdateHandler = std::function<void(CCmdUI& ui)>;

    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // Routes the command; TRUE when some target handled it (for Update: when
    // an update handler ran; for Probe: when a handler exists).
    virtual BOOL OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui);

protected:
    // Entries of the own map; later entries for the same id win.
    void OnCommand(UINT id, Handler handler);
    void OnCommandRange(UINT first, UINT last, RangeHandler handler);
    void OnUpdate(UINT id, UpdateHandler handler);
    void OnUpdateRange(UINT first, UINT last, UpdateHandler handler);
    void RemoveCommand(UINT id);

    // The own map only.
    BOOL DispatchOwn(UINT id, CmdMode mode, CCmdUI* ui);

private:
    struct Entry {
        UINT first;
        UINT last;
        RangeHandler command;
        UpdateHandler update;
    };
    const Entry* Find(UINT id, bool wantUpdate) const;
    std::vector<Entry> m_map;
};

// The state of a command as its route gives it: the update handler's, or,
// when there is none, enabled exactly when some target handles the command.
CCmdUI QueryCommandUi(CCmdTarget& route, UINT id, int index = 0);
// Runs the command when its state allows it; TRUE when it ran.
BOOL RunCommandIfEnabled(CCmdTarget& route, UINT id);
