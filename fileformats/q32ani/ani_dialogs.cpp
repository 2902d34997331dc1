// Animated cursors: the property sheet, the file-data dialog and the icon
// chooser.
#include "ani_dialogs.h"

#include "codepage.h"
#include "format.h"
#include "global_memory.h"
#include "private_profile.h"
#include "q32comm.h"
#include "widget_services.h"

#include <QtCore/QBuffer>
#include <QtCore/QLocale>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ani {

namespace {

// The field need not be zero-terminated: strnlen stops at the first zero byte or at size, so a
// completely filled field is read without running into the next one. The GB18030 bytes become
// UTF-8, which is what QString::fromStdString expects later.
std::string Field(const BYTE* b, std::size_t offset, std::size_t size) {
    const char* p = reinterpret_cast<const char*>(b + offset);
    return qlm::Gb18030ToUtf8(std::string_view(p, strnlen(p, size)));
}

// A separator goes in front of a digit when the number of digits still to come is a multiple of
// three. For 1234567 that happens at i = 1 (six left) and i = 4 (three left), giving 1,234,567.
// The i > 0 test keeps 123 from starting with a separator.
std::string Grouped(std::uint64_t n, const std::string& separator) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

// Bytes below 101377 as bytes, else as kilobytes.
std::string SizeText(std::uint64_t bytes, const std::string& separator) {
    if (bytes < 101377)
        return qlm::FormatTemplate(c32GetString(15300), qlm::MakeFmtArgs(Grouped(bytes, separator)));
    // Adding 512 rounds to the nearest kilobyte: 101888 bytes give 100, while 101887 still give
    // 99.
    return qlm::FormatTemplate(c32GetString(15202),
                               qlm::MakeFmtArgs(Grouped((bytes + 512) / 1024, separator)));
}

// A type without a case of its own gets the text of the default branch, so the result is never
// left unset.
std::string TypeText(LONG type) {
    switch (type) {
    case kFioTypePalette256: return c32GetString(15107);
    case kFioTypePalette16: return c32GetString(15106);
    case kFioTypeTwoColours: return c32GetString(15104);
    default: return c32GetString(15117);
    }
}

// The object name is how a label can be found again. The numbers 121 and 122 occur on both
// built-in pages of the sheet, so a search by name has to start from the page, not from the
// dialog.
QLabel* Value(const std::string& text, int id) {
    auto* label = new QLabel(QString::fromStdString(text));
    label->setObjectName(QStringLiteral("ctl%1").arg(id));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Reads at fixed offsets without checking the size, so the caller must pass a locked block that
// holds the whole description; PropertySheet tests this first.
GeneralTexts MakeGeneralTexts(const BYTE* b, bool metric, const std::string& thousand) {
    GeneralTexts t;
    const std::int64_t bits = FioGetLong(b, fio::kBits), width = FioGetLong(b, fio::kWidth),
                       height = FioGetLong(b, fio::kHeight);
    t.type = TypeText(FioGetLong(b, fio::kImageType));
    const std::string pixels = c32GetString(15203);
    t.width = qlm::FormatTemplate(pixels, qlm::MakeFmtArgs(width));
    t.height = qlm::FormatTemplate(pixels, qlm::MakeFmtArgs(height));
    // The cast to DWORD reads the stored value as unsigned. Dividing by 10000 gives pixels per
    // inch and by 25400 pixels per centimetre, each rounded by adding 0.5: 960000 shows as 96 per
    // inch or 38 per centimetre.
    const double stored = double(DWORD(FioGetLong(b, fio::kResolutionX)));
    t.resolution = metric ? qlm::FormatTemplate(c32GetString(15201),
                                                qlm::MakeFmtArgs(std::int64_t(stored / 25400.0 + 0.5)))
                          : qlm::FormatTemplate(c32GetString(15200),
                                                qlm::MakeFmtArgs(std::int64_t(stored / 10000.0 + 0.5)));
    // Evaluated left to right in 64 bits: the bits of a row are cut to whole bytes, then
    // multiplied by the height, with no row padding. A 33 x 32 image at 4 bits gives 132 / 8 = 16
    // bytes a row and 512 in all. The lower bound of 0 keeps a negative product from turning into
    // a huge unsigned size.
    const std::int64_t imageBytes = std::max<std::int64_t>(0, bits * width / 8 * height);
    t.imageSize = SizeText(std::uint64_t(imageBytes), thousand);
    t.path = Field(b, fio::kPath, fio::kPathBytes);
    t.format = Text(103);
    t.compression = c32GetString(15600);
    t.preview = c32GetString(FioGetLong(b, fio::kHasPreview) ? 15102 : 15103);
    // Going through DWORD keeps a size of 2 GB or more from being sign-extended into a huge 64-bit
    // number.
    t.fileSize = SizeText(DWORD(FioGetLong(b, fio::kFileSize)), thousand);
    t.readable = c32GetString(FioGetLong(b, fio::kValid) ? 15102 : 15103);
    return t;
}

PropertySheet::PropertySheet(QWidget* parent, HGLOBAL fileData, int pageCount,
                             const FioPropertyPage* pages)
    : QDialog(parent), m_tabs(new QTabWidget(this)) {
    setWindowTitle(QString::fromUtf8(Text(259)));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The texts are copied into the widgets, so the block is needed only while the constructor
    // runs, not while the dialog is open.
    qlm::GlobalLockGuard lock(fileData);
    const BYTE* b = lock.Data();
    // The system's measurement setting and thousands separator; the C
    // locale keeps the defaults (inches, ",").
    const QLocale locale;
    const bool metric = locale.language() != QLocale::C &&
                        locale.measurementSystem() == QLocale::MetricSystem;
    const std::string thousand =
        locale.language() == QLocale::C ? "," : locale.groupSeparator().toStdString();
    // With a missing or too small block both built-in pages are left out and only the host's pages
    // appear. The size test covers the title and author fields as well.
    if (b && GlobalSize(fileData) >= kBlockSize) {
        const GeneralTexts t = MakeGeneralTexts(b, metric, thousand);
        auto* general = new QWidget;
        auto* form = new QFormLayout(general);
        form->addRow("数据类型:", Value(t.type, 121));
        form->addRow("宽度:", Value(t.width, 122));
        form->addRow("高度:", Value(t.height, 123));
        form->addRow("分辨率:", Value(t.resolution, 124));
        form->addRow("图像大小:", Value(t.imageSize, 125));
        form->addRow("路径:", Value(t.path, 126));
        form->addRow("格式:", Value(t.format, 127));
        form->addRow("压缩:", Value(t.compression, 128));
        form->addRow("预览:", Value(t.preview, 129));
        form->addRow("文件大小:", Value(t.fileSize, 130));
        form->addRow("可读:", Value(t.readable, 131));
        m_tabs->addTab(general, QString::fromUtf8(Text(258)));

        auto* texts = new QWidget;
        auto* form2 = new QFormLayout(texts);
        for (auto [id, offset, caption] : {std::tuple{121, kTitle, "标题:"},
                                           std::tuple{122, kAuthor, "作者:"}}) {
            auto* edit = new QLineEdit(QString::fromStdString(Field(b, offset, kTextBytes)));
            edit->setReadOnly(true);
            edit->setObjectName(QStringLiteral("ctl%1").arg(id));
            form2->addRow(QString::fromUtf8(caption), edit);
        }
        m_tabs->addTab(texts, "信息");
    }
    // Entries without a widget are skipped and a null title becomes an empty one. addTab reparents
    // the widget into the sheet, so the host's pages are deleted together with it.
    for (int i = 0; pages && i < pageCount; ++i)
        if (pages[i].widget)
            m_tabs->addTab(static_cast<QWidget*>(pages[i].widget),
                           QString::fromUtf8(pages[i].title ? pages[i].title : ""));
    // No Cancel: the OK button alone, in the middle.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

// The icon chooser ------------------------------------------------------------------

namespace {
constexpr int kGap = 10;
}

// Box 211: the visible icons in a row, the current one framed in red.
class IconRow : public QWidget {
public:
    IconRow(AniIconChooserRecord* record, std::vector<QImage> icons)
        : m_record(record), m_icons(std::move(icons)) {
        // Room for five icons of 32 pixels with a gap around each: 220 x 52.
        setMinimumSize(5 * (32 + kGap) + kGap, 32 + 2 * kGap);
        setObjectName("ctl211");
    }

    // Works out which icons are visible and where they lie, and publishes this in the host's
    // record. It writes m_rects by index, so resizeEvent must have sized that vector before.
    void Layout() {
        const int n = int(m_icons.size());
        int side = 32;
        // All slots are squares as large as the largest icon side, so icons of mixed sizes line up
        // and none overlaps its neighbour.
        for (const QImage& i : m_icons) side = std::max({side, i.width(), i.height()});
        m_side = side;
        // At width 220 and side 32 this is 210 / 42 = 5 slots. With 8 icons firstVisible may then
        // be 0 to 3; a value of 2 makes lastVisible 6, and the row of 200 pixels starts at x = 10.
        // A very narrow box still shows one icon.
        const int fit = std::max(1, (width() - kGap) / (side + kGap));
        m_record->firstVisible = std::clamp(m_record->firstVisible, 0, std::max(0, n - fit));
        m_record->lastVisible = std::min(n, m_record->firstVisible + fit) - 1;
        const int shown = m_record->lastVisible - m_record->firstVisible + 1;
        const int rowWidth = shown * side + (shown - 1) * kGap;
        m_record->origin = {LONG((width() - rowWidth) / 2), LONG((height() - side) / 2)};
        // Icons outside the visible range get rectangles too, with a negative or too large slot,
        // so painting and hit testing must keep to firstVisible..lastVisible. A host that passes
        // rects must provide one entry per icon.
        for (int i = 0; i < n; ++i) {
            const int slot = i - m_record->firstVisible;
            const LONG left = m_record->origin.x + slot * (side + kGap);
            m_rects[std::size_t(i)] = {left, m_record->origin.y, left + side, m_record->origin.y + side};
            if (m_record->rects) m_record->rects[i] = m_rects[std::size_t(i)];
        }
        update();
    }

    void SetCurrent(int index) {
        const int n = int(m_icons.size());
        // Without icons the upper limit below would be -1, and std::clamp must not be called with
        // limits in reverse order.
        if (n == 0) return;
        m_record->current = std::clamp(index, 0, n - 1);
        // Scrolls no further than needed. With 0 to 4 visible, index 6 moves firstVisible to 2,
        // and Layout then recomputes lastVisible as 6.
        if (m_record->current < m_record->firstVisible) m_record->firstVisible = m_record->current;
        if (m_record->current > m_record->lastVisible)
            m_record->firstVisible += m_record->current - m_record->lastVisible;
        Layout();
    }

    std::size_t Count() const { return m_icons.size(); }

protected:
    void resizeEvent(QResizeEvent*) override {
        // Qt delivers a resize event before the widget is first shown, so the rectangles exist
        // before painting or a mouse press needs them.
        m_rects.assign(m_icons.size(), RECT{});
        Layout();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        for (int i = m_record->firstVisible; i <= m_record->lastVisible; ++i) {
            const RECT& r = m_rects[std::size_t(i)];
            const QRect box(int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
            p.fillRect(box, Qt::white);
            p.drawImage(box.topLeft(), m_icons[std::size_t(i)]);
            // drawRect with a one-pixel pen reaches one pixel beyond the rectangle on the right
            // and bottom, hence 1 there against 2 on the left and top. The red frame thus lies in
            // the gap and covers no icon pixels.
            const QRect frame = box.adjusted(-2, -2, 1, 1);
            if (i == m_record->current) {
                p.setPen(QPen(Qt::red, 1));
                p.drawRect(frame);
                p.drawRect(frame.adjusted(1, 1, -1, -1));
            } else {
                // Dark top and left edges with light bottom and right edges make the other icons
                // look sunken.
                p.setPen(Qt::black);
                p.drawLine(frame.topLeft(), frame.topRight());
                p.drawLine(frame.topLeft(), frame.bottomLeft());
                p.setPen(Qt::white);
                p.drawLine(frame.bottomLeft(), frame.bottomRight());
                p.drawLine(frame.topRight(), frame.bottomRight());
            }
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        // Right and bottom edges are exclusive, and a press in a gap changes nothing.
        for (int i = m_record->firstVisible; i <= m_record->lastVisible; ++i) {
            const RECT& r = m_rects[std::size_t(i)];
            if (at.x() >= r.left && at.x() < r.right && at.y() >= r.top && at.y() < r.bottom) {
                // A picked icon is already visible, so repainting is enough and Layout need not
                // run.
                m_record->current = i;
                if (onPick) onPick(i);
                update();
                return;
            }
        }
    }

public:
    std::function<void(int)> onPick;

private:
    AniIconChooserRecord* m_record;
    std::vector<QImage> m_icons;
    std::vector<RECT> m_rects;
    int m_side = 32;
};

namespace {

// The icons of the open icon file, masked pixels shown white.
std::vector<QImage> ReadIcons(int fd, int count) {
    std::vector<QImage> icons;
    struct stat st {};
    // On failure the list is empty, otherwise it has exactly count images; the row copes with
    // both.
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > (64 << 20)) return icons;
    QByteArray bytes(qsizetype(st.st_size), 0);
    // pread leaves the file position of the host's descriptor alone. A short read counts as a
    // failure.
    if (::pread(fd, bytes.data(), std::size_t(bytes.size()), 0) != bytes.size()) return icons;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    for (int i = 0; i < count; ++i) {
        QImage icon;
        if (reader.jumpToImage(i)) icon = reader.read();
        // An icon that cannot be decoded is replaced by a white square, not dropped, so that the
        // position in the list stays equal to the index in the file, which is what chosen records.
        if (icon.isNull()) icon = QImage(32, 32, QImage::Format_ARGB32), icon.fill(Qt::white);
        QImage shown(icon.size(), QImage::Format_RGB32);
        shown.fill(Qt::white);
        // The temporary painter ends with this statement, before the image is copied into the
        // list.
        QPainter(&shown).drawImage(0, 0, icon);
        icons.push_back(shown);
    }
    return icons;
}

} // namespace

IconChooser::IconChooser(QWidget* parent, AniIconChooserRecord* record)
    : QDialog(parent), m_record(record),
      m_row(new IconRow(record, ReadIcons(record->iconFile, std::max(0, record->count)))),
      m_scroll(new QScrollBar(Qt::Horizontal)) {
    setWindowTitle(QString::fromUtf8(Text(210)));
    m_scroll->setObjectName("ctl213");
    // The scroll bar selects the current icon rather than the first visible one, so it has one
    // step per icon.
    m_scroll->setRange(0, std::max(0, record->count - 1));
    record->current = std::clamp(record->chosen, 0, std::max(0, record->count - 1));
    record->firstVisible = std::min(record->firstVisible, record->current);
    // Set before the signal is connected: SetCurrent would otherwise run Layout while m_rects is
    // still empty.
    m_scroll->setValue(record->current);
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int v) { m_row->SetCurrent(v); });
    m_row->onPick = [this](int i) {
        // The row has already made the icon current, so the scroll bar only follows; blocking its
        // signals keeps valueChanged from calling SetCurrent again.
        const QSignalBlocker block(m_scroll);
        m_scroll->setValue(i);
    };
    auto* name = new QLabel(QString::fromUtf8(record->fileName ? record->fileName : ""));
    name->setObjectName("ctl212");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(m_row);
    layout->addWidget(m_scroll);
    layout->addWidget(buttons);
}

QWidget* IconChooser::Box() const { return m_row; }

int IconChooser::Current() const { return m_record->current; }

// accept and reject both end here. Only OK copies current to chosen, so after Cancel the record
// keeps its earlier choice, and the profile gets that one. A null iniPath turns the saving off.
void IconChooser::done(int result) {
    if (result == QDialog::Accepted) m_record->chosen = m_record->current;
    if (m_record->iniPath) {
        const std::string entry = std::to_string(m_record->chosen);
        WritePrivateProfileString("ICON", "NAME", m_record->fileName ? m_record->fileName : "",
                                  m_record->iniPath);
        WritePrivateProfileString("ICON", "Entry", entry.c_str(), m_record->iniPath);
    }
    QDialog::done(result);
}

} // namespace ani

int qfeShowProperty(HWND__* parent, HGLOBAL fileData, int pageCount, const FioPropertyPage* pages,
                    int) {
    ani::PropertySheet sheet(qlm::WidgetFromHwnd(parent), fileData, pageCount, pages);
    // Closing the sheet by Escape or the window's close button gives 2, although there is no
    // Cancel button.
    return sheet.exec() == QDialog::Accepted ? 1 : 2;
}

int qfAniShowDlgFileData(int, HWND__* parent, HGLOBAL fileData, int, int, int) {
    // The sheet without host pages; its result is dropped, so the caller gets 1 however the dialog
    // was closed.
    qfeShowProperty(parent, fileData, 0, nullptr, 0);
    return 1;
}

std::intptr_t ViewIconProc(HWND__* window, UINT message, std::uintptr_t, std::intptr_t lParam) {
    // Other messages and a null record give 0, the same value as Cancel. The chooser works
    // directly on the host's record, which must stay valid until exec returns.
    if (message != kAniRunIconChooser || !lParam) return 0;
    ani::IconChooser chooser(qlm::WidgetFromHwnd(window),
                             reinterpret_cast<AniIconChooserRecord*>(lParam));
    return chooser.exec() == QDialog::Accepted ? 1 : 0;
}
