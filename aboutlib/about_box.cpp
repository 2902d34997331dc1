/*
 * Builds the about dialog from a module's product block and the library's string table. The
 * CAboutDialog constructor does nearly all the work in one pass: it loads the dialog font, derives
 * the unit conversion from it, reads the product texts, creates the child widgets and places the
 * window. The font has to come first, because item rectangles are kept in dialog units and become
 * pixels through DialogUnits. The icon is not a child widget: the constructor stores it with its
 * position, and paintEvent draws it.
 */
#include "about_box.h"

#include "QlmAbout/strings.h"
#include "codepage.h"
#include "painter_fill_target.h"
#include "q32cfg.h"
#include "widget_services.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qlm::about {

namespace {

constexpr UINT kBlankId = 10001;
constexpr UINT kNoticeId = 10201;
constexpr UINT kWebPointerId = 10202;
constexpr UINT kNormalFontId = 10203;
constexpr UINT kBoldFontId = 10205;

// Dialog 10011 in dialog units.
constexpr int kDialogWidth = 300;
constexpr int kDialogHeight = 141;
constexpr char kCaptionTemplate[] = "About %s";
constexpr char kVersionTemplate[] = "%s, Version %s %s";
// Just the top-left corner of this frame is used; paintEvent draws the picture at a fixed 32 by 32
// pixels.
constexpr QRect kIconFrame(8, 8, 21, 20);

// Ties a control's id to its place. For the labels and the button the id, as decimal text, becomes
// the widget's object name.
struct Item {
    int id;
    QRect rect; // dialog units
};
constexpr Item kVersionItem{201, QRect(34, 8, 258, 8)};
constexpr Item kLineItem{205, QRect(34, 18, 258, 8)};
constexpr Item kWebItem{207, QRect(34, 52, 258, 24)};
constexpr Item kNoticeItem{208, QRect(34, 80, 258, 27)};
constexpr Item kRuleItem{65535, QRect(8, 111, 284, 1)};
constexpr Item kOkItem{1, QRect(242, 118, 50, 14)};

std::string FieldText(const BYTE* block, int offset, int room) {
    const char* start = reinterpret_cast<const char*>(block + offset);
    // The scan is bounded by the field's room, so a text that fills its field without a NUL ends
    // where the next field begins.
    const size_t length = strnlen(start, size_t(room));
    return Gb18030ToUtf8(std::string_view(start, length));
}

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// printf-style %s substitution, one argument after the other.
std::string FormatStrings(const std::string& format, const std::vector<std::string>& args) {
    // A %s without a matching argument disappears, and surplus arguments are ignored. "%%" gives
    // one "%"; a percent sign before another character, or at the very end, is copied as it
    // stands. Inserted arguments are not scanned again, so a "%s" inside a product name stays
    // literal.
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                if (next < args.size())
                    out += args[next];
                ++next, ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%', ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// Dialog units to pixels by the dialog font's base units.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics m(font);
        const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        // The total advance divided by 26 is twice the average of the 52 letters, so adding 1 and
        // halving rounds that average. An advance of 338 gives 13, then 14 / 2 = 7. The lower
        // bound of 1 keeps Map from collapsing every width to zero.
        m_x = std::max(1, (m.horizontalAdvance(letters) / 26 + 1) / 2);
        m_y = std::max(1, m.height());
    }
    QRect Map(const QRect& r) const {
        // A horizontal unit is a quarter of m_x, a vertical one an eighth of m_y. Multiplying
        // before dividing delays the loss of the fraction: with m_x 7, x 34 becomes 238 / 4 = 59,
        // while 34 / 4 * 7 would give 56.
        return QRect(r.x() * m_x / 4, r.y() * m_y / 8, r.width() * m_x / 4, r.height() * m_y / 8);
    }

private:
    int m_x;
    int m_y;
};

int ScreenDpi(const QWidget* widget) {
    const QScreen* screen =
        widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    // Adding 0.5 before the cut rounds to the nearest whole value; 96 stands in when there is no
    // screen at all.
    return screen ? int(screen->logicalDotsPerInchY() + 0.5) : 96;
}

QFont SpecFont(UINT id, int dpi, bool italic = false) {
    LOGFONT lf;
    // The result needs no check here, because LoadFontSpec clears the record before it looks up
    // the string.
    LoadFontSpec(&lf, id, dpi);
    if (italic)
        lf.lfItalic = 1;
    return FontFromLogFont(lf);
}

} // namespace

std::string AboutString(UINT id) {
    const char* text = AboutStrings().Find(id);
    return text ? text : "";
}

ProductTexts ReadProductBlock(const BYTE* block) {
    ProductTexts t;
    if (!block)
        return t;
    // Each room is the distance to the next field's offset, and the last field runs to the end of
    // the block. The offsets must therefore stay in ascending order: a negative room would become
    // a huge size in FieldText.
    t.name = FieldText(block, kProductNameOffset, kProductSecondNameOffset - kProductNameOffset);
    t.secondName = FieldText(block, kProductSecondNameOffset,
                             kProductVersionOffset - kProductSecondNameOffset);
    t.version = FieldText(block, kProductVersionOffset, kProductLineOffset - kProductVersionOffset);
    t.line = FieldText(block, kProductLineOffset, kProductBlockSize - kProductLineOffset);
    return t;
}

std::string VersionLine(const std::string& format, const ProductTexts& product,
                        const std::string& blank) {
    std::string name = product.name;
    if (!name.empty()) {
        // The first character, whole (UTF-8).
        size_t length = 1;
        // UTF-8 continuation bytes have the form 10xxxxxx. For a name starting with E4 B8 AD the
        // loop stops at length 3, so the search below compares a whole character and not a
        // fragment.
        while (length < name.size() && (BYTE(name[length]) & 0xC0) == 0x80)
            ++length;
        // The character may stand anywhere in the second name, and case counts. "Slicer" with
        // "Maker" becomes "Maker Slicer", because there is no "S" in "Maker"; "Maker Slicer" stays
        // as it is, because its "M" is found.
        if (product.secondName.find(name.substr(0, length)) == std::string::npos)
            name = product.secondName + " " + name;
    }
    return FormatStrings(format, {name, product.version, blank});
}

int LoadFontSpec(LOGFONT* font, UINT stringId, int logPixelsY) {
    if (!font)
        return 0;
    *font = LOGFONT{};
    const char* format = AboutStrings().Find(stringId);
    if (!format)
        return 0;
    std::vector<std::string> fields;
    std::string s = format;
    // Each round cuts one field up to the next comma, and the round that finds no comma takes the
    // rest and ends the loop. An empty string still yields one empty field.
    for (size_t start = 0;;) {
        const size_t comma = s.find(',', start);
        fields.push_back(
            s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Pads a short specification with empty fields, which read as 0 or normal weight, and drops
    // extra ones, so the fixed indexes below stay valid.
    fields.resize(5);
    auto number = [](const std::string& f) { return std::atoi(f.c_str()); };
    font->lfFaceName = Trim(fields[0]);
    // Converts points to pixels at 72 points to the inch; the negative sign asks for a character
    // height instead of a cell height. 9 points at 96 dpi give -864 / 72 = -12. The division cuts
    // towards zero, so 8 points give -768 / 72 = -10.
    font->lfHeight = -(number(fields[1]) * logPixelsY) / 72;
    font->lfPitchAndFamily = BYTE(number(fields[2]));
    font->lfWeight = Trim(fields[3]).rfind("B", 0) == 0 ? FW_BOLD : FW_NORMAL;
    font->lfCharSet = BYTE(number(fields[4]));
    return 1;
}

POINT CenterWindowOnParent(const SIZE& box, const RECT& parent, const RECT& screen) {
    POINT p;
    p.x = (parent.left + parent.right) / 2 - box.cx / 2;
    p.y = (parent.top + parent.bottom) / 2 - box.cy / 2;
    // The lower bound is applied last, so a box larger than the screen keeps its top-left corner
    // visible. A 600 wide box on a parent from 0 to 400 starts at 200 - 300 = -100 and is moved to
    // 0.
    p.x = std::max<LONG>(std::min<LONG>(p.x, screen.right - box.cx), screen.left);
    p.y = std::max<LONG>(std::min<LONG>(p.y, screen.bottom - box.cy), screen.top);
    return p;
}

QIcon ModuleIcon(HINSTANCE module) {
    const std::string path = GetModuleFileName(module);
    // Modules are compared by file path, so any handle that leads to the running program's file
    // gets the window icon.
    if (path.empty() || path != GetModuleFileName(nullptr))
        return {};
    return QApplication::windowIcon();
}

QWidget* ParentWidget(HWND parent) {
    if (!parent)
        return QApplication::activeWindow();
    if (QWidget* w = WidgetFromHwnd(parent))
        return w;
    // A handle made by the calling module: find its window among the live ones.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (HwndFromWidget(w) == parent)
            return w;
    // An unknown handle ends like a null one, with the active window, which may itself be null.
    return QApplication::activeWindow();
}

CAboutDialog::CAboutDialog(HINSTANCE module, QWidget* parent) : QDialog(parent) {
    const int dpi = ScreenDpi(parent);
    const QFont dialogFont = SpecFont(kNormalFontId, dpi);
    setFont(dialogFont);
    const DialogUnits units(dialogFont);
    // The size is fixed before the placing at the end, which reads width() and height().
    setFixedSize(units.Map(QRect(0, 0, kDialogWidth, kDialogHeight)).size());

    // The block starts zeroed, so fields the call leaves unfilled read as empty texts.
    BYTE block[kProductBlockSize] = {};
    q32CfgGetProductInfo(module, module, kProductBlockSize, block);
    const ProductTexts product = ReadProductBlock(block);

    setWindowTitle(QString::fromStdString(FormatStrings(kCaptionTemplate, {product.name})));
    auto label = [&](const Item& item, const std::string& text, const QFont& font, bool wrap) {
        // The dialog owns the label through its parent pointer, and the object name set below is
        // what Control searches for.
        auto* l = new QLabel(QString::fromStdString(text), this);
        l->setObjectName(QString::number(item.id));
        l->setGeometry(units.Map(item.rect));
        l->setFont(font);
        l->setWordWrap(wrap);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    };
    const QFont bold = SpecFont(kBoldFontId, dpi);
    label(kVersionItem, VersionLine(kVersionTemplate, product, AboutString(kBlankId)), bold, false);
    label(kLineItem, product.line, bold, false);
    label(kWebItem, FormatStrings(AboutString(kWebPointerId), {product.name}),
          SpecFont(kBoldFontId, dpi, true), true);
    label(kNoticeItem, AboutString(kNoticeId), SpecFont(kNormalFontId, dpi), true);

    auto* rule = new QFrame(this);
    rule->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    // The extra pixel leaves the sunken line room for both of its shades: with m_y 13 the mapped
    // height is 13 / 8 = 1, which becomes 2.
    rule->setGeometry(units.Map(kRuleItem.rect).adjusted(0, 0, 0, 1));
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName(QString::number(kOkItem.id));
    ok->setGeometry(units.Map(kOkItem.rect));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    m_icon = ModuleIcon(module);
    m_iconPoint = units.Map(kIconFrame).topLeft();

    // Centred on the parent (the screen without one), kept on the screen.
    const QScreen* screen =
        parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect s = screen->geometry();
        // The parent may be a child widget, so its top-level window is measured. Without a parent
        // the screen takes the parent's place, and the same formula centres the box on it.
        const QRect frame = parent ? parent->window()->frameGeometry() : s;
        const POINT at = CenterWindowOnParent(SIZE{width(), height()}, ToRect(frame), ToRect(s));
        move(at.x, at.y);
    }
}

QLabel* CAboutDialog::Control(int id) const {
    // The OK button is named by its id too, but the search is for QLabel, so asking for id 1 gives
    // null.
    return findChild<QLabel*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CAboutDialog::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the icon lies on top of whatever it draws.
    QDialog::paintEvent(event);
    if (m_icon.isNull())
        return;
    QPainter painter(this);
    m_icon.paint(&painter, QRect(m_iconPoint, QSize(32, 32)));
}

} // namespace qlm::about
