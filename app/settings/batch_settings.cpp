/*
 * Holds the values of the two kinds of batch in global stores and converts them to and from
 * registry values. ReadBatchBlocks fills the numeric blocks and flag words, falling back to the
 * SetDefault functions. The two write functions produce either the full settings form or a reduced
 * hand-over form, and the hand-over functions pass them as callbacks to CreateHandoverRecord.
 * Packing and unpacking share one field visitor per block, so both follow the same order.
 */
#include "batch_settings.h"

#include "byte_order.h"
#include "files.h"
#include "handover_record.h"
#include "prefer_settings.h"
#include "secret.h"

#include <vector>

BatchValues BatchStore;
UrlBatchValues UrlBatchStore;

namespace {

// Resetting clears the bits missing from the keep mask, then sets the defaults; the prefix and
// suffix bits and those above them survive. For example 0x100001 becomes 0x100000 after the mask
// and 0x189160 with the defaults: the format is JPEG again, the prefix bit stays.
constexpr DWORD kBatchFlagKeepMask = 0xFFF89160;
constexpr DWORD kBatchFlagDefaults = 0x89160;
constexpr DWORD kUrlBatchFlagCleared = 0x93; // bits 0, 1, 4 and 7
constexpr DWORD kUrlBatchFlagDefaults = 0x0C; // bits 2 and 3

// The order here is the stored layout, four bytes per field, so moving a field changes how
// existing blocks are read. Record is deduced as const or not, which lets one list serve both
// packing and unpacking.
template <typename Record, typename F> void ForEachField(Record& d, F f) {
    f(d.jpegPreset), f(d.gifPreset), f(d.pngPreset), f(d.sliceRows), f(d.sliceColumns);
    f(d.resizeWidth), f(d.resizeHeight), f(d.fileCount);
}

template <typename Record, typename F> void ForEachUrlField(Record& d, F f) {
    f(d.jpegPreset), f(d.gifPreset), f(d.pngPreset);
}

// Stored as four binary bytes, low byte first: 0x89160 becomes 60 91 08 00.
BOOL WriteFlag(HKEY key, const char* name, DWORD flag) {
    BYTE bytes[4];
    qlm::PutLe32(bytes, flag);
    return WriteBinaryValue(key, name, bytes, sizeof bytes);
}

// setDefault changes the global store and not *flag, so the two arguments must belong to the same
// flag word.
void ReadFlag(HKEY key, const char* name, DWORD* flag, void (*setDefault)()) {
    BYTE bytes[4] = {};
    if (ReadBinaryValue(key, name, bytes, sizeof bytes))
        *flag = qlm::GetLe32(bytes);
    else
        setDefault();
}

// The writer runs in its hand-over form, and its FALSE is passed on as the callback's failure.
std::string WriteHandover(BOOL (*write)(HKEY, BOOL), qlm::HandoverDraw draw) {
    return qlm::CreateHandoverRecord(
        HKEY_CURRENT_USER, qlm::ProductKey() + "\\IPC",
        [write](HKEY key) { return write(key, TRUE) != FALSE; }, draw);
}

} // namespace

void SetDefaultBatchSettings() {
    BatchSettings& d = BatchStore.data;
    d.jpegPreset = d.gifPreset = d.pngPreset = 9471;
    d.sliceRows = d.sliceColumns = 3;
    d.resizeWidth = d.resizeHeight = 100;
    d.fileCount = 0;
}

void SetDefaultBatchFlag() {
    BatchStore.flag = (BatchStore.flag & kBatchFlagKeepMask) | kBatchFlagDefaults;
}

void SetDefaultUrlBatchSettings() {
    UrlBatchSettings& d = UrlBatchStore.data;
    d.jpegPreset = 9301;
    d.gifPreset = 9311;
    d.pngPreset = 9321;
}

// The prefix, suffix and source bits survive. For example 0x132 (PNG, save folder, prefix, FTP)
// becomes 0x120 once cleared and 0x12C with the defaults.
void SetDefaultUrlBatchFlag() {
    UrlBatchStore.flag = (UrlBatchStore.flag & ~kUrlBatchFlagCleared) | kUrlBatchFlagDefaults;
}

BOOL WriteBatchSettings(HKEY key, BOOL forHandover) {
    if (!key) return FALSE;
    const BatchValues& b = BatchStore;
    BYTE data[kBatchDataSize];
    qlm::PackBatchSettings(b.data, data);
    // A failure of the block or of the flag word counts in both forms, unlike the settings strings
    // below.
    if (!WriteBinaryValue(key, "Batch Data", data, kBatchDataSize)) return FALSE;
    if (!WriteFlag(key, "Batch Flag", b.flag)) return FALSE;

    if (!forHandover) {
        WriteStringValue(key, "Slice file", b.sliceFile);
        WriteStringValue(key, "Source folder", b.sourceFolder);
        WriteStringValue(key, "Search Pattern", b.searchPattern);
        WriteStringValue(key, "Source files", b.sourceFiles);
        WriteStringValue(key, "Batch save", b.batchSave);
        WriteStringValue(key, "Prefix", b.prefix);
        WriteStringValue(key, "Suffix", b.suffix);
        return TRUE;
    }
    // The list of files travels in the hand-over's list file.
    if (b.flag & kBatchAutomatic) {
        // Folder, prefix and suffix are handed over only for an automatic run, and then only those
        // whose bit is set.
        if ((b.flag & kBatchSaveFolder) && !WriteStringValue(key, "Batch save", b.batchSave))
            return FALSE;
        if ((b.flag & kBatchPrefix) && !WriteStringValue(key, "Prefix", b.prefix)) return FALSE;
        if ((b.flag & kBatchSuffix) && !WriteStringValue(key, "Suffix", b.suffix)) return FALSE;
    }
    // The slice file is needed only when slicing is on and its kind is 1. A flag of 0x0C gives
    // (0x0C & 0x18) >> 3 = 1, so the name goes along; 0x14 gives 2, a preset, and it does not.
    const bool fromFile = (b.flag & kBatchSlice) &&
                          ((b.flag & kBatchSliceHowMask) >> kBatchSliceHowShift) == 1;
    if (fromFile && !WriteStringValue(key, "Slice file", b.sliceFile)) return FALSE;
    return TRUE;
}

BOOL WriteUrlBatchSettings(HKEY key, BOOL forHandover) {
    if (!key) return FALSE;
    const UrlBatchValues& u = UrlBatchStore;
    BYTE data[kUrlBatchDataSize];
    qlm::PackUrlBatchSettings(u.data, data);
    if (!WriteBinaryValue(key, "URL Batch Data", data, kUrlBatchDataSize)) return FALSE;
    if (!WriteFlag(key, "URL Batch Flag", u.flag)) return FALSE;

    if (!forHandover) {
        // Never the address, user name or password.
        WriteStringValue(key, "Url Source files", u.sourceFiles);
        WriteStringValue(key, "URL Batch save", u.batchSave);
        WriteStringValue(key, "Url Prefix", u.prefix);
        WriteStringValue(key, "Url Suffix", u.suffix);
        return TRUE;
    }
    const bool automatic = (u.flag & kUrlBatchAutomatic) != 0;
    if (automatic && (u.flag & kUrlBatchSaveFolder) &&
        !WriteStringValue(key, "URL Batch save", u.batchSave))
        return FALSE;
    // A local page has no address to fetch, so address and login are left out altogether.
    if (!(u.flag & kUrlBatchLocalPage)) {
        if (!WriteStringValue(key, "URL Addr", u.address)) return FALSE;
        const DWORD source = (u.flag & kUrlBatchSourceMask) >> kUrlBatchSourceShift;
        // The login goes along only for FTP (0x100 shifted down gives 1) and only without a save
        // folder.
        if (source == 1 && !(u.flag & kUrlBatchSaveFolder)) {
            if (!WriteStringValue(key, "URL Username", u.userName)) return FALSE;
            const std::vector<BYTE> sealed = qlm::ProtectSecret(u.password);
            // An empty result counts as a failure and ends the hand-over; the plain password is
            // never written instead.
            if (sealed.empty() ||
                !WriteBinaryValue(key, "URL Password", sealed.data(), DWORD(sealed.size())))
                return FALSE;
        }
    }
    if (automatic) {
        if ((u.flag & kUrlBatchPrefix) && !WriteStringValue(key, "Url Prefix", u.prefix))
            return FALSE;
        if ((u.flag & kUrlBatchSuffix) && !WriteStringValue(key, "Url Suffix", u.suffix))
            return FALSE;
    }
    return TRUE;
}

namespace qlm {

std::string WriteBatchHandover(HandoverDraw draw) {
    return WriteHandover(WriteBatchSettings, draw);
}

std::string WriteUrlBatchHandover(HandoverDraw draw) {
    return WriteHandover(WriteUrlBatchSettings, draw);
}

std::string HandoverKeyName(const std::string& digits) { return "IPC\\" + digits; }

// The lambda advances the pointer itself, without a bounds check, so the buffer must hold
// kBatchDataSize bytes. The cast keeps the bit pattern: -1 is stored as four FF bytes.
void PackBatchSettings(const BatchSettings& data, BYTE* bytes) {
    ForEachField(data, [&bytes](LONG value) {
        PutLe32(bytes, std::uint32_t(value));
        bytes += 4;
    });
}

// The lambda takes each field by reference, so the values land in the record; the signed read
// brings negative numbers back.
void UnpackBatchSettings(const BYTE* bytes, BatchSettings* data) {
    ForEachField(*data, [&bytes](LONG& value) {
        value = GetLe32s(bytes);
        bytes += 4;
    });
}

// The buffer needs kUrlBatchDataSize bytes, three fields of four.
void PackUrlBatchSettings(const UrlBatchSettings& data, BYTE* bytes) {
    ForEachUrlField(data, [&bytes](LONG value) {
        PutLe32(bytes, std::uint32_t(value));
        bytes += 4;
    });
}

void UnpackUrlBatchSettings(const BYTE* bytes, UrlBatchSettings* data) {
    ForEachUrlField(*data, [&bytes](LONG& value) {
        value = GetLe32s(bytes);
        bytes += 4;
    });
}

// A block and its flag word fall back separately, so a stored block can meet default flags. The
// strings of both stores are left as they are.
void ReadBatchBlocks(HKEY key) {
    BYTE data[kBatchDataSize];
    if (ReadBinaryValue(key, "Batch Data", data, kBatchDataSize))
        UnpackBatchSettings(data, &BatchStore.data);
    else
        SetDefaultBatchSettings();
    ReadFlag(key, "Batch Flag", &BatchStore.flag, SetDefaultBatchFlag);

    BYTE urlData[kUrlBatchDataSize];
    if (ReadBinaryValue(key, "URL Batch Data", urlData, kUrlBatchDataSize))
        UnpackUrlBatchSettings(urlData, &UrlBatchStore.data);
    else
        SetDefaultUrlBatchSettings();
    ReadFlag(key, "URL Batch Flag", &UrlBatchStore.flag, SetDefaultUrlBatchFlag);
}

} // namespace qlm

// Only the low two bits of the flag count: 0x8142 gives 2, PNG. The change is in memory; it
// reaches the registry with SavePreferSettings.
void CopyBatchDefaultsToPreferences(DWORD flag, LONG jpeg, LONG gif, LONG png) {
    PreferSettings.defaultFormat = LONG(flag & kBatchFormatMask);
    PreferSettings.defaultJpegPreset = jpeg;
    PreferSettings.defaultGifPreset = gif;
    PreferSettings.defaultPngPreset = png;
}
