/*
 * Searches an item's optimisation history by file size and turns a record's raw option bytes into
 * a one-line text. Both searches run one shared scan, FindNearest, and differ in two small tests
 * passed to it: which keys fit, and which of two keys is nearer. The summary picks a byte layout
 * by the record's format, reads fields at fixed offsets and joins labels taken from string
 * resources. Nothing is kept between calls, and a found record still belongs to the list it came
 * from.
 */
#include "optimize_result.h"

#include "files.h"
#include "format.h"
#include "message.h"

#include <cstdint>

QLM_IMPLEMENT_DYNAMIC(COptimizeResult, CObject)

COptimizeResult::~COptimizeResult() = default;

namespace {

// String lists of the summary: items ended by "@".
constexpr UINT kColourTypeList = 10033; // true colour, indexed, greyscale
constexpr UINT kJpegModeList = 10024;
constexpr UINT kSubsamplingList = 10025;
constexpr UINT kEmphasisList = 10027;
constexpr UINT kPaletteList = 10028;
constexpr UINT kFilterList = 10031;
constexpr UINT kDitherText = 10034; // "抖动:%d"
constexpr UINT kAlphaText = 10035;
constexpr UINT kMethodList = 10117;
constexpr UINT kMethodText = 10138;  // "M:%s"
constexpr UINT kWebSnapText = 10139; // "Web 吸附:%d"
constexpr UINT kLossText = 10140;    // "损耗:%d"

// A string that cannot be loaded becomes empty text, so the summary keeps its other parts and no
// std::string is built from a null pointer.
std::string Text(UINT id) {
    const char* text = qlm::LoadOwnString(id);
    return text ? text : "";
}

std::string ListItem(UINT id, int index) {
    return GetListItem(Text(id), index, '@').value_or("");
}

template <typename... A> std::string Format(UINT id, A&&... args) {
    return qlm::FormatTemplate(Text(id), qlm::MakeFmtArgs(std::forward<A>(args)...));
}

std::string Number(const char* label, long long value) {
    return qlm::FormatTemplate(label, qlm::MakeFmtArgs(value));
}

// Joins four bytes, lowest first, because the fields sit at unaligned offsets such as 11 and 15.
// Bytes 0, 1, 0, 0 give 256. The offset plus 3 must stay below kOptionBytes.
std::int32_t Int32At(const std::array<BYTE, COptimizeResult::kOptionBytes>& b, int at) {
    return std::int32_t(std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
                        std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24);
}

// "  M: name" (nothing after the blank for a method past the list).
std::string MethodPart(BYTE method) {
    return "  " +
           Format(kMethodText, " " + (method > 1 ? std::string() : ListItem(kMethodList, method)));
}

std::string DitherPart(BYTE dither) {
    return dither ? "  " + Format(kDitherText, dither) : "";
}

// The record whose non-zero key fits and is nearest; of equal keys the first.
template <typename Fits, typename Nearer>
BOOL FindNearest(int key, const std::vector<std::unique_ptr<CObject>>& records,
                 COptimizeResult** out, Fits fits, Nearer nearer) {
    *out = nullptr;
    // Without this test a key of 0 in the higher search would match the smallest real record.
    if (key <= 0)
        return FALSE;
    for (const auto& part : records) {
        // The list holds objects of several kinds, so the kind check has to come before the
        // static_cast.
        if (!part || !part->IsKindOf(QLM_RUNTIME_CLASS(COptimizeResult)))
            continue;
        auto* record = static_cast<COptimizeResult*>(part.get());
        // Zero needs its own test, since 0 would count as lower than a positive key.
        if (record->m_key == 0 || !fits(record->m_key))
            continue;
        // The strict comparison keeps the earlier of equal keys. For key 500 and records 300, 450,
        // 450, 700 the lower search takes 300, then the first 450, and the higher search takes
        // 700.
        if (!*out || nearer(record->m_key, (*out)->m_key))
            *out = record;
    }
    return *out != nullptr;
}

} // namespace

BOOL FindNearestLowerKey(int key, const std::vector<std::unique_ptr<CObject>>& records,
                         COptimizeResult** out) {
    return FindNearest(
        key, records, out, [key](int k) { return k < key; }, [](int a, int b) { return a > b; });
}

BOOL FindNearestHigherKey(int key, const std::vector<std::unique_ptr<CObject>>& records,
                          COptimizeResult** out) {
    return FindNearest(
        key, records, out, [key](int k) { return k > key; }, [](int a, int b) { return a < b; });
}

void FormatOptionSummary(const COptimizeResult& record, std::string* out) {
    const auto& b = record.m_options;
    std::string text;
    switch (record.m_format) {
    case 0: // JPEG
        text = ListItem(kColourTypeList, b[0]) + Number("  Q:%d", b[4]) + Number("  C:%d", b[5]) +
               "  M:" + ListItem(kJpegModeList, b[3]) + "  S:" + ListItem(kSubsamplingList, b[2]);
        break;
    case 1: { // GIF
        const std::int32_t loss = Int32At(b, 15);
        const std::string lossPart = loss ? "  " + Format(kLossText, loss) : "";
        text = ListItem(kColourTypeList, b[0]);
        // Bytes 6 to 9 hold a count in both branches; it is labelled C for indexed colour and S
        // otherwise.
        if (b[0] == 1) {
            const std::int32_t snap = Int32At(b, 11);
            text += MethodPart(b[10]) + Number("  C:%d", Int32At(b, 6)) + DitherPart(b[3]) +
                    "  W:" + ListItem(kEmphasisList, b[5]) + "  P:" + ListItem(kPaletteList, b[4]) +
                    (snap ? "  " + Format(kWebSnapText, snap) : "") + lossPart;
        } else {
            text += Number("  S:%d", Int32At(b, 6)) + DitherPart(b[3]) + lossPart;
        }
        break;
    }
    // Filter and alpha take bytes 6 and 7 here, so count, method and web snap lie two bytes later
    // than in the GIF block: 8, 12 and 13 against 6, 10 and 11.
    case 2: { // PNG
        const std::string alpha = b[7] ? "  " + Text(kAlphaText) : "";
        text = ListItem(kColourTypeList, b[0]) + "  F:" + ListItem(kFilterList, b[6]);
        // The alpha flag is left out for indexed colour, where WritePngFile does not use it
        // either.
        if (b[0] == 1) {
            const std::int32_t snap = Int32At(b, 13);
            text += MethodPart(b[12]) + Number("  C:%d", Int32At(b, 8)) + DitherPart(b[3]) +
                    "  W:" + ListItem(kEmphasisList, b[5]) + "  P:" + ListItem(kPaletteList, b[4]) +
                    (snap ? "  " + Format(kWebSnapText, snap) : "");
        } else if (b[0] == 2) {
            text += Number("  S:%d", Int32At(b, 8)) + DitherPart(b[3]) + alpha;
        } else {
            text += alpha;
        }
        break;
    }
    default:
        break;
    }
    *out = std::move(text);
}
