/*
 * Implements a reference-counted drop source and runs a Qt drag beside it. While QDrag::exec
 * blocks, a timer turns changes of the mouse buttons into QueryContinueDrag calls, and changes of
 * the action become GiveFeedback calls. The source has to outlive both connections, so RunDrag
 * ends them before giving up its reference.
 */
#include "drop_source.h"

#include "debug_output.h"

#include <QDrag>
#include <QGuiApplication>
#include <QTimer>

// The header's extern declaration gives this const external linkage; without that include it would
// be local to this file.
const IID IID_IDropSource = {0x00000121, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace qlm::vo {

// On success the caller owns one more reference and has to release it; on an unknown interface the
// output is null.
HRESULT CDropSource::QueryInterface(REFIID riid, void** object) {
    OutputDebugStringA("CDropSource::QueryInterface\r\n");
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDropSource) return E_NOINTERFACE;
    *object = static_cast<IDropSource*>(this);
    AddRef();
    return S_OK;
}

ULONG CDropSource::AddRef() {
    OutputDebugStringA("CDropSource::AddRef\r\n");
    return ++m_references;
}

ULONG CDropSource::Release() {
    OutputDebugStringA("CDropSource::Release\r\n");
    // The count is copied first, because the member is gone once the object has deleted itself.
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
}

HRESULT CDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
    OutputDebugStringA("CDropSource::QueryContinueDrag\r\n");
    if (escapePressed) return DRAGDROP_S_CANCEL;
    // Either button keeps the drag going: a state of 2 (right only) continues, 0 drops.
    if (!(keyState & (MK_LBUTTON | MK_RBUTTON))) return DRAGDROP_S_DROP;
    return S_OK;
}

HRESULT CDropSource::GiveFeedback(DWORD) {
    OutputDebugStringA("CDropSource::GiveFeedback\r\n");
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

void RunDrag(QDrag* drag) {
    auto* source = new CDropSource;
    // Qt's drag loop reads the input itself (Escape cancels there); the
    // source is asked as the buttons change and may cancel.
    Qt::MouseButtons last = QGuiApplication::mouseButtons();
    // The lambda holds references to locals of this function, which is sound because exec does not
    // return before the drag has ended.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
        if (buttons == last) return;
        last = buttons;
        const DWORD keyState = (buttons & Qt::LeftButton ? MK_LBUTTON : 0) |
                               (buttons & Qt::RightButton ? MK_RBUTTON : 0);
        if (source->QueryContinueDrag(FALSE, keyState) == DRAGDROP_S_CANCEL) QDrag::cancel();
    });
    const QMetaObject::Connection feedback =
        QObject::connect(drag, &QDrag::actionChanged, [source](Qt::DropAction action) {
            source->GiveFeedback(action == Qt::MoveAction ? DROPEFFECT_MOVE : DROPEFFECT_COPY);
        });
    watch.start(50);
    drag->exec(Qt::CopyAction | Qt::MoveAction);
    watch.stop();
    // The lambda keeps a bare pointer to the source, so it is disconnected before the release
    // below deletes the object.
    QObject::disconnect(feedback);
    source->Release();
}

} // namespace qlm::vo
