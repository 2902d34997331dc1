/*
 * Turns the layers of a PSD file into frames of the image model and lets the user choose which of
 * them reach the target. ReadLayers checks the file, loads the merged image, then has the file
 * library call OnLayerEvent, which builds one frame per layer in m_layers. The dialog edits only
 * the two lists; accept or reject then moves frames into the target and sets m_delivered, which
 * ReadLayers returns. The names in m_names tie rows to frames by position, so names and frames
 * must stay in step. The target must be set before ReadLayers runs.
 */
#include "dlg_psd_layers.h"

#include "afx_prompts.h"
#include "control_command.h"
#include "dialog_support.h"
#include "dlg_page_background.h"
#include "frame_preview.h"
#include "global_memory.h"
#include "icon_button.h"
#include "image_list.h"
#include "image_probe.h"
#include "launch_mode.h"
#include "message.h"
#include "q32file.h"
#include "qlmcvt.h"
#include "wait_cursor.h"
#include "widget_services.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>
#include <strings.h>

using namespace qlm::dlg;

namespace {

constexpr UINT kMsgNoMemory = 1001;
constexpr int kLayerDelay = 10;
constexpr int kLayerDisposal = 1;
constexpr UINT kMoveTips[4] = {61240, 61241, 61242, 61243};
constexpr int kMoveImages[4] = {CommandImage::kUp, CommandImage::kDown, CommandImage::kToTop,
                                CommandImage::kToBottom};

// Bits per pixel of the layer buffers by the file library's image type.
int BitsOfType(LONG type) {
    // Types 128 and 2048 are not listed and give 0; EndLayer refuses both.
    switch (type) {
    case 1: return 32;
    case 2: return 24;
    case 4:
    case 8:
    case 32: return 8;
    case 16:
    case 256:
    case 4096: return 16;
    case 8192: return 48;
    case 64: return 1;
    default: return 0;
    }
}

// The state of one layer read: the layer being delivered and its buffers.
struct LayerRead {
    CQAikImage* layers = nullptr;
    std::vector<std::string>* names = nullptr;
    LONG number = 0;
    LONG type = 0;
    LONG left = 0;
    LONG top = 0;
    bool hasMask = false;
    bool wantBuffers = false;
    HBUF image = 0;
    HBUF mask = 0;

    // Zeroing the handles lets this run again, from the next BeginLayer and from the destructor,
    // without freeing a buffer twice.
    void Release() {
        if (image) buf32Free(image);
        if (mask) buf32Free(mask);
        image = mask = 0;
    }
    ~LayerRead() { Release(); }
};

int BeginLayer(LayerRead& r, const FioFrameInfo& info) {
    // Frees what an earlier layer may have left, such as the image of a type that EndLayer
    // refused.
    r.Release();
    r.number = info.number;
    r.type = info.type;
    r.left = info.left;
    r.top = info.top;
    r.hasMask = info.hasMask != 0;
    const auto* layer = static_cast<const FioLayerRecord*>(info.layer);
    const char* name = layer && layer->name ? layer->name : "";
    // The name is stored before the size test, so an empty layer has one too and names keep pace
    // with frames. Layer 3 called Sky gives "3: Sky", a nameless one "3:". The number keeps layers
    // of equal name apart.
    r.names->push_back(*name ? std::to_string(info.number) + ": " + name
                             : std::to_string(info.number) + ":");
    r.wantBuffers = info.width != 0 && info.height != 0;
    // An empty layer is no error: reading goes on without buffers, and EndLayer finds no image.
    if (!r.wantBuffers) return 1;
    // With a mask, pixels that no mask row reaches stay 0. Without one the buffer is filled with
    // 255, and EndLayer gives the frame no mask.
    const BYTE fill[3] = {BYTE(r.hasMask ? 0 : 255), 0, 0};
    if (!buf32Alloc(&r.image, BitsOfType(info.type), info.width, info.height, kBufKindPlain,
                    nullptr) ||
        !buf32Alloc(&r.mask, 8, info.width, info.height, kBufKindFilled, fill))
        return 0;
    return 1;
}

int LayerRows(LayerRead& r, const FioRowRecord& rows) {
    // Rows without a buffer to go to are passed over, not refused, so an empty layer does not stop
    // the read.
    if (!r.wantBuffers || !r.image || !r.mask || !rows.bits) return 1;
    const HBUF target = rows.kind == kFioRowImage ? r.image : r.mask;
    for (LONG i = 0; i < rows.rows; ++i)
        if (rows.bits[i]) buf32MergeMem(target, rows.x, rows.y + i, rows.bits[i], rows.width, 1);
    return 1;
}

int EndLayer(LayerRead& r) {
    // Frees the mask buffer on every return below, since the frame gets its own copy. The handle
    // is zeroed so that LayerRead does not free it again.
    struct ReleaseMask {
        LayerRead& r;
        ~ReleaseMask() {
            if (r.mask) buf32Free(r.mask);
            r.mask = 0;
        }
    } releaseMask{r};
    // Layer numbers start at 1 and frames at 0, so layer 1 fills frame 0. The frames must be
    // allocated before the read starts.
    ImageFrame* frame = r.layers->GetFrame(r.number - 1);
    if (!frame) return 0;
    if (!r.image) return 1; // an empty layer stays an empty frame
    if (r.type == 128 || r.type == 2048) return 0;
    // Takes the image buffer out of the read state. From here each exit must free it or hand it to
    // the frame, and Release no longer sees it.
    HBUF pixels = r.image;
    r.image = 0;
    if (r.type != kFioTypeTrueColour) {
        HBUF converted = 0;
        // The frame is to hold true colour, so other types are converted into a new buffer. The
        // source is freed whether or not that worked.
        const BOOL ok = cvt32BufType(2, 0, int(r.type), kFioTypeTrueColour, pixels, &converted,
                                     static_cast<const CvtOptions*>(nullptr), 0, 0, 0, 0);
        buf32Free(pixels);
        if (!ok) return 0;
        pixels = converted;
    }
    int width = 0, height = 0;
    buf32GetWHU(pixels, &width, &height, nullptr);
    BYTE* mask = nullptr;
    if (r.hasMask) {
        // The frame's mask is plain memory, one byte a pixel with no padding between rows: a 200 x
        // 100 layer takes 20000 bytes.
        mask = static_cast<BYTE*>(std::malloc(std::size_t(width) * std::size_t(height)));
        if (!mask || !buf32GetMem(r.mask, 0, 0, width, height, mask)) {
            std::free(mask);
            buf32Free(pixels);
            return 0;
        }
    }
    *frame = ImageFrame{};
    // The frame is filled only after all that can fail has passed. It now holds the pixel buffer
    // and the mask, and no local cleanup touches them.
    frame->width = width;
    frame->height = height;
    frame->buffer = pixels;
    frame->mask = mask;
    frame->left = r.left;
    frame->top = r.top;
    frame->delay = kLayerDelay;
    frame->disposal = kLayerDisposal;
    return 1;
}

// The file library's callback, with the LayerRead as user data. It answers 0 on failure or missing
// data and 1 to go on; events it does not know are let through.
int OnLayerEvent(int event, void* data, void* user, int) {
    auto* r = static_cast<LayerRead*>(user);
    switch (event) {
    case kFioEventFrame: return data ? BeginLayer(*r, *static_cast<FioFrameInfo*>(data)) : 0;
    case kFioEventRow: return data ? LayerRows(*r, *static_cast<FioRowRecord*>(data)) : 0;
    case kFioEventEnd: return EndLayer(*r);
    default: return 1;
    }
}

// Reads every layer into one frame each; false when any layer failed.
bool ReadAllLayers(HGLOBAL fileData, CQAikImage& layers, std::vector<std::string>& names) {
    // Lives for the whole read, so a read that stops inside a layer still frees that layer's
    // buffers.
    LayerRead read;
    read.layers = &layers;
    read.names = &names;
    WaitCursor wait;
    return qfFileReadFrame(fileData, OnLayerEvent, &read) > 0;
}

} // namespace

// Builds the widgets and connections only. The lists stay empty until InitDialog, because
// ReadLayers can finish without showing the dialog.
CDlgPsdLayers::CDlgPsdLayers(QWidget* parent) : QDialog(parent) {
    SetUpDialog(this, IDD, "打开 PSD 文件");
    m_animated = Radio(this, kAnimatedId, "动画图像(&A)");
    m_still = Radio(this, kStillId, "静态图像(&S)");
    m_checkList = new QListWidget(this);
    qlm::SetDlgCtrlID(m_checkList, kCheckListId);
    m_list = new QListWidget(this);
    qlm::SetDlgCtrlID(m_list, kListId);
    m_preview = new CFramePreview(this, kPreviewId);
    // One image list shared by all instances, loaded on first use. If loading fails, the next
    // dialog tries again, and the buttons of this one stay without images.
    static CImageList commands;
    if (!commands.IsCreated())
        LoadImageListFromBitmap(&commands, kSharedImageListSources[kCommandImages].bitmapId,
                                kSharedImageListSources[kCommandImages].count, 0xC0C0C0);
    const int moveIds[4] = {kUpId, kDownId, kToTopId, kToBottomId};
    auto* moves = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        m_moves[i] = new CIconButton(this, moveIds[i]);
        if (commands.IsCreated()) m_moves[i]->SetImage(&commands, kMoveImages[i], TRUE);
        m_moves[i]->setToolTip(QString::fromStdString(qlm::LoadString(kMoveTips[i])));
        moves->addWidget(m_moves[i]);
    }
    moves->addStretch(1);
    m_selectAll = Check(this, kSelectAllId, "选择所有图层(&L)");
    m_merge = Check(this, kMergeId, "合并所有图导(&M)");
    m_animation = new QPushButton(QString::fromUtf8("动画控制(&C)"), this);
    qlm::SetDlgCtrlID(m_animation, kAnimationId);

    auto* grid = new QGridLayout;
    auto* types = new QHBoxLayout;
    types->addWidget(m_animated);
    types->addWidget(m_still);
    types->addStretch(1);
    grid->addLayout(types, 0, 0, 1, 2);
    grid->addWidget(Label(this, "图层:"), 1, 0);
    grid->addWidget(m_checkList, 2, 0);
    grid->addWidget(m_list, 3, 0);
    grid->addLayout(moves, 4, 0);
    grid->addWidget(m_selectAll, 5, 0);
    grid->addWidget(m_merge, 6, 0);
    grid->addWidget(m_preview, 1, 1, 5, 1);
    grid->addWidget(m_animation, 6, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    QDialogButtonBox* buttons = Buttons(this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);

    // clicked fires only on user action, not on setChecked, so InitDialog has to call ApplyType
    // itself.
    connect(m_animated, &QRadioButton::clicked, this, [this] { ApplyType(kAnimatedId); });
    connect(m_still, &QRadioButton::clicked, this, [this] { ApplyType(kStillId); });
    connect(m_checkList, &QListWidget::currentRowChanged, this,
            [this] { OnCheckListSelection(); });
    // itemChanged also fires for changes made in code. One unticked layer clears the select-all
    // box, which does not come back through OnSelectAll, as that listens to clicked.
    connect(m_checkList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (item->checkState() != Qt::Checked) m_selectAll->setChecked(false);
        m_ok->setEnabled(AnyChecked());
    });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { Preview(); });
    connect(m_selectAll, &QCheckBox::clicked, this, &CDlgPsdLayers::OnSelectAll);
    connect(m_merge, &QCheckBox::clicked, this, [this](bool on) {
        m_list->setEnabled(!on);
        Preview();
    });
    // The animation dialog is given m_layers itself, and accept later takes the loop count from
    // there.
    connect(m_animation, &QPushButton::clicked, this, [this] {
        CDlgAnimation animation(this);
        animation.SetImage(&m_layers);
        animation.DoModal();
    });
}

CDlgPsdLayers::~CDlgPsdLayers() {
    if (m_layers.GetFrameCount() > 0) m_layers.Clear();
    if (m_composite.GetFrameCount() > 0) m_composite.Clear();
}

int CDlgPsdLayers::ReadLayers(const char* path) {
    // A second call starts from nothing, so an early return cannot report an old result.
    m_delivered = 0;
    m_names.clear();
    const HGLOBAL fileData = path ? qfFileGetFileData(path, 0) : 0;
    if (!fileData) return 0;
    // Frees the file data on every return below. It has to outlive ReadAllLayers, which reads the
    // layers from it.
    struct Release {
        HGLOBAL data;
        ~Release() { q32FileFreeFileData(data); }
    } release{fileData};
    LONG format = 0;
    int count = 0;
    {
        qlm::GlobalLockGuard lock(fileData);
        if (!lock) return 0;
        format = FioGetLong(lock.Data(), fio::kFormatNumber);
        // The frame count is stored low byte first: bytes 3 and 1 give 3 + 256 = 259.
        count = lock.Data()[fio::kFrameCount] | (lock.Data()[fio::kFrameCount + 1] << 8);
    }
    std::string extension;
    {
        // Without format information the extension stays empty and the file is turned down below.
        // At most 4 characters are read, so the field needs no terminating zero.
        qlm::ScopedGlobal info(qfFileGetFormatInfo(int(format)));
        qlm::GlobalLockGuard lock(info.Get());
        if (lock)
            extension.assign(reinterpret_cast<const char*>(lock.Data() + fioinfo::kExtension),
                             strnlen(reinterpret_cast<const char*>(lock.Data() + fioinfo::kExtension), 4));
    }
    // The merged image is loaded last, only once the file is known to be a PSD with at least two
    // frames and there is a target. It also gives the canvas size used from here on.
    if (count < 2 || strcasecmp(extension.c_str(), "PSD") != 0 || !m_target ||
        m_composite.LoadOther(path, TRUE, TRUE) <= 0)
        return 0;
    ImageFrame* merged = m_composite.GetFrame(0);
    m_width = merged->width;
    m_height = merged->height;
    // Sets the whole mask of the merged image to 255, whatever the file held there.
    if (merged->mask)
        std::memset(merged->mask, 255, std::size_t(m_width) * std::size_t(m_height));

    if (LaunchMode == kLaunchAutoBatch || LaunchMode == kLaunchAutoUrlBatch) {
        m_delivered = UseComposite();
    } else {
        // Every layer may become a full-canvas frame: the image model's cap
        // on frames x canvas area holds before anything is read.
        qlm::ImageProbe probe;
        probe.known = true;
        probe.width = m_width;
        probe.height = m_height;
        // For example, 40 layers on a 1000 x 800 canvas are counted as 40 full frames, 32 million
        // pixels, however small each layer is.
        probe.frames = count;
        // The order matters: the size test comes before any allocation, and the frames must exist
        // before EndLayer looks them up by number.
        const bool read = qlm::ProbeFits(probe, 300) && m_layers.AllocFrames(count, 0, 0, 24) &&
                          ReadAllLayers(fileData, m_layers, m_names);
        if (!read) {
            // A failed read is reported, but the import still goes on with the merged image.
            ShowMessageBox(nullptr, kMsgNoLayerDialog, 0, MB_OK | MB_ICONERROR, 0, 0, 0, FALSE);
            m_delivered = UseComposite();
        } else {
            // The names go along because FrameOfName uses a name's position as the frame index; a
            // frame removed without its name would shift all later ones.
            m_layers.RemoveEmptyFrames(&m_names);
            // With fewer than two layers that have content there is nothing to choose, so the
            // merged image is taken.
            if (m_layers.GetFrameCount() < 2) {
                m_delivered = UseComposite();
            } else {
                m_layers.GrowCanvas(m_width, m_height);
                InitDialog();
                // Runs until accept or reject has set m_delivered. Escape and the window's close
                // button also end in reject.
                exec();
            }
        }
    }
    m_names.clear();
    return m_delivered;
}

int CDlgPsdLayers::UseComposite() {
    // The frame is moved out of m_composite, not copied. A missing target, a missing merged image
    // or a failed allocation gives 0.
    if (!m_target || m_composite.GetFrameCount() < 1 || !m_target->AllocFrames(1, 0, 0, 24) ||
        !MoveFrame(m_target->GetFrame(0), m_composite.GetFrame(0)))
        return 0;
    m_target->GrowCanvas(m_width, m_height);
    return 1;
}

void CDlgPsdLayers::InitDialog() {
    m_list->clear();
    m_checkList->clear();
    for (const std::string& name : m_names) {
        m_list->addItem(QString::fromStdString(name));
        // The text is more than a label: it is the key by which a row finds its frame after the
        // rows have been moved.
        auto* item = new QListWidgetItem(QString::fromStdString(name), m_checkList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Checked);
    }
    m_list->setCurrentRow(0);
    m_checkList->setCurrentRow(0);
    // Set after the list is filled, because adding items fires itemChanged while they are still
    // unticked, which clears this box.
    m_selectAll->setChecked(true);
    m_animated->setChecked(true);
    ApplyType(kAnimatedId);
}

void CDlgPsdLayers::ApplyType(int type) {
    // Stored first, because the Preview call at the end reads it.
    m_type = type;
    const bool animated = type == kAnimatedId;
    m_selectAll->setVisible(animated);
    for (CIconButton* move : m_moves) move->setVisible(animated);
    m_checkList->setVisible(animated);
    m_merge->setVisible(!animated);
    m_list->setVisible(!animated);
    m_animation->setEnabled(animated);
    // A still image can always be confirmed; an animation needs at least one ticked layer.
    m_ok->setEnabled(!animated || AnyChecked());
    if (animated) OnCheckListSelection();
    else Preview();
}

bool CDlgPsdLayers::AnyChecked() const {
    for (int i = 0; i < m_checkList->count(); ++i)
        if (m_checkList->item(i)->checkState() == Qt::Checked) return true;
    return false;
}

void CDlgPsdLayers::OnCheckListSelection() {
    const int row = m_checkList->currentRow();
    const int last = m_checkList->count() - 1;
    if (row >= 0 && m_checkList->item(row)->checkState() != Qt::Checked)
        m_selectAll->setChecked(false);
    // Buttons 0 and 2 move towards the start, 1 and 3 towards the end. With three rows, row 0
    // enables only the latter pair, row 1 all four, row 2 only the former; no selection disables
    // all.
    m_moves[0]->Enable(row > 0 ? TRUE : FALSE);
    m_moves[2]->Enable(row > 0 ? TRUE : FALSE);
    m_moves[1]->Enable(row >= 0 && row < last ? TRUE : FALSE);
    m_moves[3]->Enable(row >= 0 && row < last ? TRUE : FALSE);
    m_ok->setEnabled(AnyChecked());
    Preview();
}

void CDlgPsdLayers::OnSelectAll(bool checked) {
    // Ticking the box ticks every layer; clearing it leaves the ticks as they are.
    if (checked)
        for (int i = 0; i < m_checkList->count(); ++i)
            m_checkList->item(i)->setCheckState(Qt::Checked);
    m_ok->setEnabled(AnyChecked());
}

void CDlgPsdLayers::MoveSelected(int to) {
    const int row = m_checkList->currentRow();
    // Out-of-range targets are ignored, so callers can pass row - 1 or row + 1 unchecked.
    if (row < 0 || to < 0 || to >= m_checkList->count() || to == row) return;
    // takeItem hands the item over to this code and insertItem gives it back to the list, with
    // text and tick kept. Only the row moves; the frames in m_layers stay where they are.
    QListWidgetItem* item = m_checkList->takeItem(row);
    m_checkList->insertItem(to, item);
    m_checkList->setCurrentRow(to);
    // Called directly, so the buttons match the new row even if setCurrentRow emits no signal.
    OnCheckListSelection();
}

void CDlgPsdLayers::customEvent(QEvent* event) {
    // Clicks on the four move buttons arrive as command events, not as signals. Everything else
    // goes on to the base class.
    const qlm::CommandEvent* command = qlm::AsCommand(event);
    if (!command || command->Code() != qlm::BN_CLICKED) return QDialog::customEvent(event);
    const int row = m_checkList->currentRow();
    switch (int(command->Id())) {
    case kUpId: MoveSelected(row - 1); break;
    case kDownId: MoveSelected(row + 1); break;
    case kToTopId: MoveSelected(0); break;
    case kToBottomId: MoveSelected(m_checkList->count() - 1); break;
    default: QDialog::customEvent(event); break;
    }
}

void CDlgPsdLayers::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Preview does nothing while the dialog is hidden, so the calls made during InitDialog show no
    // frame; the first one appears here.
    Preview();
}

int CDlgPsdLayers::FrameOfName(const std::string& name) const {
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name) return int(i);
    return -1;
}

void CDlgPsdLayers::Preview() {
    if (!isVisible()) return;
    const CQAikImage* image = &m_layers;
    int frame = -1;
    // Three sources: the merged image, the row of m_list, which keeps the order of m_names, or the
    // frame looked up by name, since the rows of m_checkList can be moved.
    if (m_type == kStillId && m_merge->isChecked()) {
        image = &m_composite;
        frame = 0;
    } else if (m_type == kStillId) {
        frame = m_list->currentRow();
    } else if (QListWidgetItem* item = m_checkList->currentItem()) {
        frame = FrameOfName(item->text().toStdString());
    }
    if (frame < 0) return;
    // Skips the call when that frame is already shown, as several signals can lead here for one
    // change.
    if (m_preview->Image() != image || m_preview->Frame() != frame) m_preview->Show(image, frame);
}

const CQAikImage* CDlgPsdLayers::PreviewImage() const { return m_preview->Image(); }
int CDlgPsdLayers::PreviewFrame() const { return m_preview->Frame(); }

void CDlgPsdLayers::accept() {
    if (m_type == kStillId) {
        if (m_merge->isChecked()) {
            m_delivered = UseComposite();
        } else {
            ImageFrame* layer = m_layers.GetFrame(m_list->currentRow());
            if (layer && m_target->AllocFrames(1, 0, 0, 24) &&
                MoveFrame(m_target->GetFrame(0), layer)) {
                // The canvas shrinks to the layer and its offset is dropped: a 200 x 100 layer at
                // 50, 30 becomes a 200 x 100 image at 0, 0.
                m_target->GrowCanvas(m_target->GetFrame(0)->width, m_target->GetFrame(0)->height);
                m_target->SetFirstFrameOffset(0, 0);
                m_delivered = 1;
            }
        }
        return QDialog::accept();
    }
    // Frame indexes in row order, which becomes the playing order. If the ticked rows read "3: A"
    // then "1: B" and no frame was removed, this holds 2, 0.
    std::vector<int> chosen;
    for (int i = 0; i < m_checkList->count(); ++i)
        if (m_checkList->item(i)->checkState() == Qt::Checked)
            chosen.push_back(FrameOfName(m_checkList->item(i)->text().toStdString()));
    if (chosen.empty()) return QDialog::accept();
    CQAikImage work;
    if (!work.AllocFrames(int(chosen.size()), 0, 0, 24)) return QDialog::accept();
    // Moves the chosen frames out of m_layers, so the dialog has to close after this; each path
    // below does.
    for (std::size_t i = 0; i < chosen.size(); ++i)
        MoveFrame(work.GetFrame(int(i)), m_layers.GetFrame(chosen[i]));
    work.GrowCanvas(m_width, m_height);
    // The canvas is grown first so that every cloned frame covers all of it. The clone belongs to
    // this code and is deleted on both paths.
    CQAikImage* full = work.CloneFullCanvas();
    if (!full || !m_target->AllocFrames(full->GetFrameCount(), 0, 0, 24)) {
        delete full;
        ShowMessageBox(qlm::HwndFromWidget(this), kMsgNoMemory, 0, MB_OK | MB_ICONERROR, 0, 0, 0,
                       FALSE);
        // Calls the base class, not this class's reject, so the merged image is not delivered and
        // the result stays 0.
        return QDialog::reject();
    }
    // A loop count is passed on only for more than one frame, and only if it is not negative.
    if (full->GetFrameCount() > 1 && m_layers.GetLoopCount() >= 0)
        m_target->SetLoopCount(m_layers.GetLoopCount());
    for (int i = 0; i < full->GetFrameCount(); ++i)
        MoveFrame(m_target->GetFrame(i), full->GetFrame(i));
    delete full;
    m_target->GrowCanvas(m_width, m_height);
    m_delivered = m_target->GetFrameCount();
    QDialog::accept();
}

void CDlgPsdLayers::reject() {
    // Cancelling still delivers the merged image. A result of 0 would send the loader on its usual
    // way with the same file.
    m_delivered = UseComposite();
    QDialog::reject();
}

namespace qlm {

namespace {
int ImportLayered(CQAikImage* target, const char* path) {
    // A dialog runs only on the interface thread: loads elsewhere take the
    // merged image.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Returning 0 leaves the file to the usual loader, also when there is no QApplication at all.
    if (!app || QThread::currentThread() != app->thread()) return 0;
    CDlgPsdLayers dialog;
    dialog.SetImage(target);
    return dialog.ReadLayers(path);
}
} // namespace

void InstallPsdLayersDialog() { SetLayeredImport(&ImportLayered); }

} // namespace qlm
