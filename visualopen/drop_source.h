// The source side of dragging files out of the dialog: whether a drag goes
// on and which cursors it shows. Each call writes a debug-output trace; the
// object deletes itself when its last reference is released.
#pragma once

#include "com.h"

class QDrag;

// The drop-source interface, in its slot order.
class IDropSource : public IUnknown {
public:
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;

protected:
    ~IDropSource() = default;
};

extern const IID IID_IDropSource;

constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
constexpr DWORD MK_LBUTTON = 0x0001;
constexpr DWORD MK_RBUTTON = 0x0002;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;

namespace qlm::vo {

class CDropSource final : public IDropSource {
public:
    CDropSource() = default; // one reference, the creator's

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Escape cancels; with neither the left nor the right button down the
    // files are dropped; otherwise the drag goes on.
    HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT GiveFeedback(DWORD effect) override;

private:
    ~CDropSource() = default;
    ULONG m_references = 1;
};

// Runs the drag with copy and move allowed, asking a new CDropSource
// whether it goes on while the mouse buttons change and telling it each
// change of the action; the source is released afterwards.
void RunDrag(QDrag* drag);

} // namespace qlm::vo
