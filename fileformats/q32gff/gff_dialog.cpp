/*
 * Shows the properties of an imported graphic in a modal dialog. The export checks the description
 * block, takes one of a fixed number of table entries and calls the dialog procedure, which builds
 * and runs the dialog; the entry is given back once the procedure returns. The dialog locks the
 * block while it turns the fields into display texts, so the export must have released its own
 * lock check first or nest the two. The entry table is shared by all callers and guarded by a
 * mutex.
 */
#include "gff_dialog.h"

#include "codepage.h"
#include "format.h"
#include "global_memory.h"
#include "q32misc.h"
#include "widget_services.h"

#include <QtCore/QLocale>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <array>
#include <cstring>
#include <mutex>

namespace gff {

namespace {

// Guards g_table. Each entry got from TakeEntry must go back through GiveBack, or the table fills
// up and no further dialog opens.
std::mutex g_tableMutex;
std::array<bool, kMaxDialogs> g_table{};

// An entry of the dialog table; -1 when all are in use.
int TakeEntry() {
    std::lock_guard lock(g_tableMutex);
    for (std::size_t i = 0; i < g_table.size(); ++i)
        if (!g_table[i]) {
            g_table[i] = true;
            return int(i);
        }
    return -1;
}

void GiveBack(int index) {
    std::lock_guard lock(g_tableMutex);
    if (index >= 0 && std::size_t(index) < g_table.size()) g_table[std::size_t(index)] = false;
}

// Puts the separator before a digit when the digits left are a multiple of three: in 1234567 that
// is at i = 1 and i = 4, giving 1,234,567.
std::string Grouped(std::uint64_t n, const std::string& separator) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

std::string SizeText(std::uint64_t bytes, const std::string& separator) {
    // The limit is 99 x 1024 + 1. From there on the size is shown in units of 1024, rounded to the
    // nearest: 101377 gives 99 and 101888 gives 100.
    if (bytes < 101377) return qlm::FormatTemplate(Text(114), qlm::MakeFmtArgs(Grouped(bytes, separator)));
    return qlm::FormatTemplate(Text(112), qlm::MakeFmtArgs(Grouped((bytes + 512) / 1024, separator)));
}

QLabel* Value(const std::string& text, int id) {
    auto* label = new QLabel(QString::fromStdString(text));
    // The name makes the label findable by its control number, such as "ctl121".
    label->setObjectName(QStringLiteral("ctl%1").arg(id));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

int OpenInfoDialogs() {
    std::lock_guard lock(g_tableMutex);
    int n = 0;
    for (bool used : g_table) n += used ? 1 : 0;
    return n;
}

// Lower-cases the path and, past 30 characters, keeps the first three, "..." and as many trailing
// parts as fit. "/data/drawings/archive/plans/house.cdr" becomes "/da.../archive/plans/house.cdr",
// exactly 30. The file name is kept whole even when it alone is too long.
std::string ShortenedPath(const std::string& path) {
    const QString lower = QString::fromStdString(path).toLower();
    if (lower.size() <= 30) return lower.toStdString();
    const QStringList parts = lower.split(QLatin1Char('/'));
    QString tail = QLatin1Char('/') + parts.back();
    for (qsizetype i = parts.size() - 2; i >= 1; --i) {
        const QString longer = QLatin1Char('/') + parts[i] + tail;
        if (6 + longer.size() > 30) break;
        tail = longer;
    }
    return (lower.left(3) + QStringLiteral("...") + tail).toStdString();
}

// b must be a locked block that IsOurs accepts, since the fields are read without further checks.
InfoTexts MakeInfoTexts(const BYTE* b, bool metric, const std::string& thousand) {
    InfoTexts t;
    const std::int64_t bits = FioGetLong(b, fio::kBits), width = FioGetLong(b, fio::kWidth),
                       height = FioGetLong(b, fio::kHeight);
    t.type = Text(FioGetLong(b, kBitmapOnly) ? 102 : 103);
    t.width = qlm::FormatTemplate(Text(113), qlm::MakeFmtArgs(width));
    t.height = qlm::FormatTemplate(Text(113), qlm::MakeFmtArgs(height));
    // The field holds pixels per inch times 10000, read as unsigned. 3000000 gives 300, or 300 x
    // 100 / 254 = 118 per centimetre, where the result is kept at 1 or more.
    const std::int64_t ppi = std::int64_t(DWORD(FioGetLong(b, fio::kResolutionX))) / 10000;
    t.resolution = metric ? qlm::FormatTemplate(Text(111), qlm::MakeFmtArgs(std::max<std::int64_t>(1, ppi * 100 / 254)))
                          : qlm::FormatTemplate(Text(110), qlm::MakeFmtArgs(ppi));
    // Computed in 64 bits so large pictures do not overflow. Each row is cut to whole bytes
    // without padding: 100 pixels at 1 bit count as 12 bytes.
    t.imageSize = SizeText(std::uint64_t(std::max<std::int64_t>(0, bits * width / 8 * height)), thousand);
    const char* p = reinterpret_cast<const char*>(b + fio::kPath);
    // The stored path is GB18030 and may fill its field without a terminator, hence the bounded
    // length.
    t.path = ShortenedPath(qlm::Gb18030ToUtf8(std::string_view(p, strnlen(p, fio::kPathBytes))));
    const LONG slot = FioGetLong(b, kSlot);
    const auto& filters = State().filters;
    // A slot outside the current filter list leaves the format text empty.
    if (slot >= 0 && std::size_t(slot) < filters.size()) t.format = filters[std::size_t(slot)].name;
    t.compression = Text(FioGetLong(b, fio::kCompression) == 2 ? 109 : 108);
    t.preview = Text(FioGetLong(b, fio::kHasPreview) ? 100 : 108);
    t.fileSize = SizeText(DWORD(FioGetLong(b, fio::kFileSize)), thousand);
    t.readable = Text(FioGetLong(b, fio::kValid) ? 100 : 101);
    return t;
}

InfoDialog::InfoDialog(QWidget* parent, const InfoDialogParams& params) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Properties"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const QLocale locale;
    // The C locale names no real region, so it gets inches here and a comma as separator below.
    const bool metric = locale.language() != QLocale::C && locale.measurementSystem() == QLocale::MetricSystem;
    const std::string thousand = locale.language() == QLocale::C ? "," : locale.groupSeparator().toStdString();
    auto* form = new QFormLayout;
    {
        // The labels hold their own text, so the lock ends with this scope and is not held while
        // the dialog is open. A block that is not the bridge's leaves the form empty.
        qlm::GlobalLockGuard lock(params.fileData);
        if (lock && IsOurs(lock.Data(), GlobalSize(params.fileData))) {
            const InfoTexts t = MakeInfoTexts(lock.Data(), metric, thousand);
            form->addRow("Data type:", Value(t.type, 121));
            form->addRow("Width:", Value(t.width, 122));
            form->addRow("Height:", Value(t.height, 123));
            form->addRow("Resolution:", Value(t.resolution, 124));
            form->addRow("Image size:", Value(t.imageSize, 125));
            form->addRow("Name:", Value(t.path, 126));
            form->addRow("Format:", Value(t.format, 127));
            form->addRow("Compression:", Value(t.compression, 128));
            form->addRow("Preview:", Value(t.preview, 129));
            form->addRow("File size:", Value(t.fileSize, 130));
            form->addRow("Readable:", Value(t.readable, 131));
        }
    }
    // "&Prev" and "&Next" are hidden; OK stands where "&Next" was.
    auto* buttons = new QGridLayout;
    auto* prev = new QPushButton(QStringLiteral("&Prev"));
    prev->setObjectName("ctl40");
    auto* next = new QPushButton(QStringLiteral("&Next"));
    next->setObjectName("ctl41");
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName("ctl1");
    ok->setDefault(true);
    buttons->setColumnStretch(0, 1);
    buttons->addWidget(prev, 0, 1);
    buttons->addWidget(next, 0, 2);
    buttons->addWidget(ok, 0, 2);
    prev->hide();
    next->hide();
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

} // namespace gff

using namespace gff;

int qfGff0ShowDlgFileData(int, HWND__* parent, HGLOBAL fileData, int, int, int) {
    {
        qlm::GlobalLockGuard lock(fileData);
        if (!lock || !IsOurs(lock.Data(), GlobalSize(fileData))) {
            Report(kAreaFileData, 2, 1, kBadParameter);
            return 0;
        }
        // With no metafile there is nothing to describe, so this returns 0 without a report.
        if (FioGetLong(lock.Data(), kNoMetafile) == -1 || FioGetLong(lock.Data(), kMetafile) == 0)
            return 0;
    }
    InfoDialogParams params;
    params.fileData = fileData;
    params.index = TakeEntry();
    if (params.index < 0) {
        Report(kAreaFormat, 2, 1, kTableFull);
        return 0;
    }
    // params lives on this stack frame. That is enough because the procedure returns only after
    // the dialog has closed.
    const std::intptr_t result =
        DlgProcGffInfo(parent, kGffRunInfoDialog, 0, reinterpret_cast<std::intptr_t>(&params));
    GiveBack(params.index);
    if (result < 0) {
        Report(kAreaFileData, 2, 2, kNoDialog);
        return 0;
    }
    return int(result);
}

// lParam must point to an InfoDialogParams, not to the description itself. Other messages and a
// null lParam give 0.
std::intptr_t DlgProcGffInfo(HWND__* window, UINT message, std::uintptr_t, std::intptr_t lParam) {
    if (message != kGffRunInfoDialog || !lParam) return 0;
    InfoDialog dialog(qlm::WidgetFromHwnd(window), *reinterpret_cast<const InfoDialogParams*>(lParam));
    q32MiscDialogSetUp(qlm::HwndFromWidget(&dialog), 1);
    dialog.exec();
    // The result of exec is not used, so closing the window answers 1 just as OK does.
    return 1;
}
