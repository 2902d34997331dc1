#include "cmd_target.h"

void CCmdTarget::OnCommand(UINT id, Handler handler) {
    m_map.push_back({id, id, [h = std::move(handler)](UINT) { h(); }, nullptr});
}

void CCmdTarget::OnCommandRange(UINT first, UINT last, RangeHandler handler) {
    m_map.push_back({first, last, std::move(handler), nullptr});
}

void CCmdTarget::OnUpdate(UINT id, UpdateHandler handler) {
    m_map.push_back({id, id, nullptr, std::move(handler)});
}

void CCmdTarget::OnUpdateRange(UINT first, UINT last, UpdateHandler handler) {
    m_map.push_back({first, last, nullptr, std::move(handler)});
}

void CCmdTarget::RemoveCommand(UINT id) {
    std::erase_if(m_map, [id](const Entry& e) { return e.first == id && e.last == id; });
}

const CCmdTarget::Entry* CCmdTarget::Find(UINT id, bool wantUpdate) const {
    for (auto it = m_map.rbegin(); it != m_map.rend(); ++it) {
        if (id < it->first || id > it->last) continue;
        if (wantUpdate ? bool(it->update) : bool(it->command)) return &*it;
    }
    return nullptr;
}

BOOL CCmdTarget::DispatchOwn(UINT id, CmdMode mode, CCmdUI* ui) {
    switch (mode) {
    case CmdMode::Execute:
        if (const Entry* e = Find(id, false)) {
            // A copy: the handler may change the map (or delete this target).
            RangeHandler handler = e->command;
            handler(id);
            return TRUE;
        }
        return FALSE;
    case CmdMode::Update:
        if (!ui) return FALSE;
        if (const Entry* e = Find(id, true)) {
            UpdateHandler handler = e->update;
            handler(*ui);
            return TRUE;
        }
        return FALSE;
    case CmdMode::Probe:
        return Find(id, false) != nullptr;
    }
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui) { return DispatchOwn(id, mode, ui); }

CCmdUI QueryCommandUi(CCmdTarget& route, UINT id, int index) {
    CCmdUI ui(id, index);
    route.OnCmdMsg(id, CmdMode::Update, &ui);
    if (!ui.EnableChanged()) {
        const bool handled = route.OnCmdMsg(id, CmdMode::Probe, nullptr) != 0;
        ui.Enable(handled);
    }
    return ui;
}

BOOL RunCommandIfEnabled(CCmdTarget& route, UINT id) {
    if (!QueryCommandUi(route, id).IsEnabled()) return FALSE;
    return route.OnCmdMsg(id, CmdMode::Execute, nullptr);
}
