// Rollover script and sound output of pages: the script block with the swap
// and sound functions, the swap images and sounds put in place for each cell,
// the sound list and the event handlers inside each cell's anchor.
#include "slicer_doc.h"

#include "file_reference.h"
#include "files.h"
#include "launch_mode.h"
#include "message.h"
#include "page_markers.h"
#include "prefer_settings.h"
#include "rollover_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

namespace {

constexpr int kModule = 3008;
constexpr UINT kNoMemory = 1001; // common library
constexpr UINT kBuildFailed = 20042;
constexpr UINT kCopyImageFailed = 20045;
constexpr UINT kFileNotFound = 20062;
constexpr UINT kCopySoundFailed = 20125;
constexpr UINT kSoundFilter = 10126;

// Script texts of the string table.
constexpr UINT kScriptOpen = 8404;
// BuildScriptBlock writes this id and each one up to kReplaceImageLast in ascending order, so 8409
// to 8414 must stay one unbroken run of the functions' texts.
constexpr UINT kRestoreImageFirst = 8409;
constexpr UINT kReplaceImageLast = 8414;
constexpr UINT kAddSoundToList = 8415;
constexpr UINT kPlaySoundFunction = 8416;
constexpr UINT kPreviewSoundLine = 8419;
// The event number is added to this id and to kPlaySound. Events 0 to 3 give 8420 to 8423 and 8424
// to 8427, so a fifth event would run into the next text's id.
constexpr UINT kSwapOpener = 8420; // + event
constexpr UINT kPlaySound = 8424;  // + event
constexpr UINT kPreviewImageName = 8428;

// Indexed by event number, for events that only play a sound. The mouse-out event has no entry and
// must keep a number outside 0 to 2. Each opener leaves its quote open; BuildRolloverAnchor writes
// the closing one after the call.
constexpr const char* kPlainOpeners[3] = {"\tONMOUSEOVER =\"", "\tONCLICK =\"",
                                          "\tONMOUSEDOWN =\""};
// Used when mouse-over swaps images but mouse-out has no swap of its own, so that leaving the cell
// still restores them.
constexpr const char* kOutAfterSwap = "\tONMOUSEOUT = \"RestoreImage(); ";
constexpr const char* kOutPlain = "\tONMOUSEOUT =\"document.OriginImage=null; ";
constexpr const char* kOutTail = " document.OriginImage=null;";
constexpr const char* kEmbedLine =
    "<EMBED SRC='%s' Hidden=true Autostart=False Name='NSSound' MASTERSOUND></EMBED>\r\n";
constexpr const char* kNoEmbedLine = "<NOEMBED>To listen the audio, You need to upgrade to a "
                                     "browser that support the &lt;embed&gt; tag!</NOEMBED>\r\n";

std::string Text(UINT id) {
    const char* text = qlm::LoadOwnString(id);
    return text ? text : "";
}

// A text with "%s" and "%d" fields: the values are put in by hand, in
// order, so that nothing in a value or a stored text acts as a format.
std::string FillIn(const std::string& text, std::initializer_list<std::string> values) {
    // Values go into the fields strictly by position, whichever of "%s" and "%d" stands there.
    // "x%d,'%s'" with "3" and "a%sb" gives "x3,'a%sb'": the search resumes in the stored text
    // behind the field, so a value is not scanned again. Surplus values are dropped, and surplus
    // fields stay as they are written.
    std::string out;
    std::size_t from = 0;
    for (const std::string& value : values) {
        std::size_t at = from;
        // Steps over a percent sign that starts no field. It moves one character at a time, so in
        // "%%s" the second sign still counts as the start of a field.
        while ((at = text.find('%', at)) != std::string::npos && at + 1 < text.size() &&
               text[at + 1] != 's' && text[at + 1] != 'd')
            ++at;
        if (at == std::string::npos || at + 1 >= text.size())
            break;
        out += text.substr(from, at - from) + value;
        from = at + 2;
    }
    return out + text.substr(from);
}

// The extension of the default output settings, for a source that has none yet.
const char* DefaultExtension() {
    CCellOpti settings;
    settings.SetDefaults();
    const char* extension = settings.GetExtension();
    return extension ? extension : "";
}

// The same condition makes BuildTableHtml write the table's start marker after the script block.
// The script then lies outside the marked table, and BuildScriptBlock gives it, or its sound list,
// markers of its own. Change both places together.
bool Marked() { return (PreferFlags & kPreferLayers) == 0 && LaunchMode != kLaunchWebEditor; }

bool HandToEditor(const CQSlicerDoc& doc) {
    return LaunchMode == kLaunchWebEditor && doc.IsHandToEditor();
}

// Only shows the message. Where an error code is to be recorded as well, the caller runs
// ReportError before this.
void Fail(int sub, int step) {
    ShowMessageBox(nullptr, kBuildFailed, 0, 0, kModule, sub, step, TRUE);
}

std::string Lower(std::string text) {
    // The character passes as unsigned because tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The extensions of the sound filter's first entry ("*.au;*.alf;...").
std::vector<std::string> SoundExtensions() {
    std::vector<std::string> out;
    const std::optional<std::string> patterns = GetListItem(Text(kSoundFilter), 1, '|');
    if (!patterns)
        return out;
    std::size_t start = 0;
    // The bound includes the size so that the last item, which has no semicolon behind it, takes
    // the same path as the others. Its end is the size, the next start is size + 1, and the loop
    // stops.
    while (start <= patterns->size()) {
        std::size_t end = patterns->find(';', start);
        if (end == std::string::npos)
            end = patterns->size();
        std::string item = patterns->substr(start, end - start);
        // For an item of blanks alone the search gives npos, and the erase empties the item.
        item.erase(0, item.find_first_not_of(' '));
        // Accepts plain "*.ext" patterns. "*.*" is dropped because of its second star, so a
        // match-all entry does not admit every file type. The extensions are stored in lower case
        // and without the dot, the form IsUsableSound compares with.
        if (item.rfind("*.", 0) == 0 && item.size() > 2 && item.find('*', 2) == std::string::npos)
            out.push_back(Lower(item.substr(2)));
        start = end + 1;
    }
    return out;
}

// A sound named by the document (it may come from a data file) is used only
// when it is a regular file, not a link, of one of the sound filter's types.
bool IsUsableSound(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself where stat would follow it, so a link to a regular file is
    // refused too.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Without a readable filter the list is empty and no sound is accepted.
    const std::vector<std::string> extensions = SoundExtensions();
    return std::find(extensions.begin(), extensions.end(), Lower(GetFileExtension(path))) !=
           extensions.end();
}

bool SamePath(const std::string& a, const std::string& b) {
    std::error_code error;
    // Recognises one file under two spellings or through links. If the check fails, for instance
    // because the copy does not exist yet, the result is false and the plain text comparison
    // decides.
    if (std::filesystem::equivalent(a, b, error))
        return true;
    return a == b;
}

// The folder for a copy (page folder + sub-folder) made when missing.
bool EnsureFolder(const std::string& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return true;
    // The return value is not used, since it is also false when there was nothing to create.
    // Asking again whether the folder exists gives the answer that counts.
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

} // namespace

// Names taken in the page's folders during one build, each with what it
// holds: a copy gets another name instead of replacing a different file of
// the page, and the same source copied twice keeps its one name.
struct CQSlicerDoc::RolloverOutputState {
    // The key is folder plus file name exactly as composed. The identity is a tagged text such as
    // "cell 2", "image 7" or "sound " with a path, so sources of different kinds cannot be taken
    // for one another.
    std::map<std::string, std::string> claimed; // target path -> identity
    // Filled by PrepareRolloverOutput and read by BuildRolloverAnchor under the same three
    // numbers. The references are stored unencoded; the anchor code encodes them as it writes
    // them.
    std::map<std::tuple<int, int, int>, std::string> swapRefs; // cell, event, target
    // Already encoded, unlike the swap references. It is the first usable sound in cell order,
    // then event order.
    std::string firstSound;

    // The name under which `identity` is placed in folder (which ends in
    // "/" or is empty); *fresh tells whether the file still has to be made.
    std::string Claim(const std::string& folder, const std::string& name,
                      const std::string& identity, bool* fresh) {
        const std::string title = GetFileTitlePart(name);
        const std::string extension = GetFileExtension(name);
        // Tries the plain name, then "-2", "-3" and so on. If "a.gif" belongs to "cell 0", "image
        // 7" gets "a-2.gif" with *fresh true; when "image 7" asks for "a.gif" again it gets
        // "a-2.gif" with *fresh false, so nothing is copied twice. The loop ends because the taken
        // names are finite in number.
        for (int n = 1;; ++n) {
            std::string candidate = name;
            if (n > 1)
                candidate = title + "-" + std::to_string(n) +
                            (extension.empty() ? std::string() : "." + extension);
            auto [it, inserted] = claimed.emplace(folder + candidate, identity);
            if (inserted || it->second == identity) {
                *fresh = inserted;
                return candidate;
            }
        }
    }
    void Reserve(const std::string& path, const std::string& identity) {
        // emplace leaves an existing entry alone, so the first to reserve a path keeps it.
        claimed.emplace(path, identity);
    }
};

// soundLines is the list PrepareRolloverOutput gathered, so that walk over the cells must be
// finished first. A null list is allowed and leaves the sound list empty.
BOOL CQSlicerDoc::BuildScriptBlock(std::string* out, const std::string* soundLines) {
    const bool marked = Marked();
    const bool sounds = HasRolloverAudio() != FALSE;
    const std::string key = GetTableKey();
    // A script without sounds is enclosed by the script markers as a whole. With sounds these are
    // left out, and the audio markers, which carry the table key, enclose just the list lines.
    if (marked && !sounds)
        *out += std::string(qlm::kScriptStartMarker) + "\r\n";
    *out += "\r\n<SCRIPT LANGUAGE = \"JavaScript\">\r\n";
    *out += Text(kScriptOpen) + "\r\n";
    for (UINT id = kRestoreImageFirst; id <= kReplaceImageLast; ++id)
        *out += Text(id) + "\r\n";
    if (sounds) {
        *out += Text(kAddSoundToList) + "\r\n";
        *out += Text(kPlaySoundFunction) + "\r\n";
        if (marked)
            *out += qlm::AudioStartMarker(key) + "\r\n";
        if (soundLines)
            *out += *soundLines;
        if (marked)
            *out += qlm::AudioEndMarker(key) + "\r\n";
        *out += "\r\n";
    }
    *out += "//-->\r\n</SCRIPT>\r\n";
    if (marked && !sounds)
        *out += std::string(qlm::kScriptEndMarker) + "\r\n";
    return TRUE;
}

// PrepareOutputFiles calls this for the cells in ascending order while *rollover holds. The order
// matters: cell 0 sets up the shared state and the last cell writes the page's sound block. FALSE
// stops the build after a message has been shown; a cell number without a cell counts as done. The
// state outlives the walk because BuildRolloverAnchor reads the references afterwards.
BOOL CQSlicerDoc::PrepareRolloverOutput(int cell, int kind, const char* pagePath,
                                        std::string* soundLines, BOOL* rollover) {
    CCell* current = GetCell(cell);
    if (!current)
        return TRUE;
    const int count = GetCellCount();
    const std::string pageFolder = pagePath ? GetFolderPart(pagePath, TRUE) : std::string();
    const std::string imageFolder = pageFolder + "/" + GetImageSubfolder(FALSE);
    const std::string audioFolder = pageFolder + "/" + GetAudioSubfolder(FALSE);

    // The first cell starts the build: the sound block is emptied and the
    // names of the page's own files are taken before any copy is named.
    if (cell == 0 || !m_rolloverOutput) {
        m_rolloverOutput = std::make_shared<RolloverOutputState>();
        qlm::PageSoundBlock().clear();
        // A preview refers to prepared files by name and makes no copies here, so it has no names
        // to protect.
        if (kind != kHtmlPreview) {
            if (pagePath)
                m_rolloverOutput->Reserve(pagePath, "page");
            m_rolloverOutput->Reserve(imageFolder + qlm::kShimGifName, "shim");
            for (int i = 0; i < count; ++i) {
                CCell* c = GetCell(i);
                if (c->GetKind() == kCellNoImage)
                    continue;
                std::string name;
                c->GetFileName(&name, TRUE);
                if (!name.empty())
                    m_rolloverOutput->Reserve(imageFolder + name, "cell " + std::to_string(i));
            }
            // Takes the name made of the background file's title and its output extension, for
            // enabled backgrounds that come from a file. A swap image of the same name then gets a
            // numbered one instead.
            auto reserveBackground = [&](CCellImageSource* source) {
                if (!source || !source->m_enabled || !source->m_isFile || !source->GetSettings())
                    return;
                const char* ext = source->GetSettings()->GetExtension();
                m_rolloverOutput->Reserve(imageFolder + GetFileTitlePart(source->GetPath()) + "." +
                                              (ext ? ext : ""),
                                          "background " + std::to_string(source->GetId()));
            };
            reserveBackground(&m_tableBackground);
            for (int i = 0; i < count; ++i)
                reserveBackground(GetCell(i)->GetBackgroundSource());
        }
    }
    RolloverOutputState& state = *m_rolloverOutput;

    // A rollover page needs an event offered and something to do with it.
    if (*rollover) {
        // Sound alone is enough to keep the rollover; otherwise some cell must have a target for
        // some event. Clearing *rollover reaches BuildTableHtml, which then writes neither script
        // nor handlers, and the caller stops calling this method for the remaining cells.
        bool any = HasRolloverAudio() != FALSE;
        for (int i = 0; i < count && !any; ++i)
            for (int k = 0; k < kRolloverEventCount && !any; ++k)
                any = GetCell(i)->Java().Entry(k).GetFirstTarget(count) != nullptr;
        if (!any)
            *rollover = FALSE;
    }
    const bool single = IsSingleCellRollover() != FALSE;
    const bool editor = HandToEditor(*this);
    const bool subfoldersSafe =
        qlm::IsSafeSubfolder(GetImageSubfolder(FALSE), pageFolder) &&
        qlm::IsSafeSubfolder(GetAudioSubfolder(FALSE), pageFolder);

    // Swap images of this cell's handlers.
    for (int k = 0; *rollover && k < kRolloverEventCount; ++k) {
        const CRolloverState& entry = current->Java().Entry(k);
        if (!IsStateEnabled(k) || entry.FindFirstTarget(count) < 0)
            continue;
        for (int t = entry.FindFirstTarget(count); t >= 0; t = entry.FindNextTarget(count, t)) {
            CCell* target = GetCell(t);
            // In single-cell scope the handler's own entry holds an image for each target;
            // otherwise the target cell supplies its image for the event.
            CCellImageSource* source =
                single ? entry.GetTargetImage(t) : target->Java().Entry(k).GetOwnImage();
            if (!source)
                continue;
            const char* settingsExtension =
                source->GetSettings() ? source->GetSettings()->GetExtension() : nullptr;
            std::string file;
            bool held = false;
            if (kind != kHtmlClipboard) {
                CCellImageHolder* holder = source->GetHolder();
                // A holder whose file still exists can be used as it is. Otherwise the target
                // cell's picture is made and set as the background before PrepareOutputFile runs.
                held = holder && !holder->IsEmpty() && FileExists(holder->GetPath());
                if (!held) {
                    std::unique_ptr<CQAikImage> backdrop(MakeCellImage(t));
                    if (!backdrop) {
                        ReportError(kNoMemory, kModule, 100,
                                    single ? (kind == kHtmlPage ? 60 : 80) : 90);
                        Fail(100, single ? (kind == kHtmlPage ? 60 : 80) : 90);
                        return FALSE;
                    }
                    source->SetBackgroundPicture(std::move(backdrop));
                }
                int written = 0;
                if (!source->PrepareOutputFile(&file, &written)) {
                    Fail(100, single ? (held ? 50 : 70) : 100);
                    return FALSE;
                }
                if (kind == kHtmlPreview) {
                    // A preview uses the prepared file under its own name, so no name is claimed
                    // and nothing is copied.
                    state.swapRefs[{cell, k, t}] = GetFileNamePart(file);
                    continue;
                }
            }
            // The copy's name: the source image's title in rollover-cells
            // scope; the state image's title and the target's size text in
            // all-cells scope. The table code names what a save would copy.
            const std::string extension =
                kind == kHtmlClipboard
                    ? std::string(settingsExtension ? settingsExtension : DefaultExtension())
                    : GetFileExtension(file);
            std::string title;
            if (single) {
                // For a source "over.png" whose prepared file is a gif this gives "over." and then
                // "over.gif". A source without a title becomes "rollover.gif".
                title = GetFileTitlePart(source->GetPath());
                if (title.empty())
                    title = "rollover";
                title += ".";
            } else {
                std::string base = GetFileTitlePart(entry.GetStateImagePath());
                if (count > 1)
                    base += "-";
                target->GetFileTitle(&title, base, count > 1);
            }
            std::string name = title + extension;
            if (!subfoldersSafe || !qlm::IsSafeOutputName(name)) {
                // An unusable name does not fail the build here: the reference is stored empty and
                // no file is written.
                state.swapRefs[{cell, k, t}] = "";
                continue;
            }
            bool fresh = false;
            // The source's id is the identity, so an image that several handlers swap in is copied
            // once and shared, while another image with the same title gets a numbered name.
            name = state.Claim(imageFolder, name, "image " + std::to_string(source->GetId()),
                               &fresh);
            const std::string copy = imageFolder + name;
            // Copies for a real page and on the first claim only; table code claims names but
            // writes nothing. In all-cells scope the prepared file may already be the target, and
            // it must not be copied onto itself.
            if (kind == kHtmlPage && fresh && !(!single && SamePath(file, copy))) {
                if (!EnsureFolder(GetFolderPart(copy, TRUE)) ||
                    !CopyFileClearReadOnly(file, copy, FALSE, TRUE)) {
                    const int step = single ? (held ? 50 : 70) : 100;
                    ReportError(kCopyImageFailed, kModule, 100, step);
                    Fail(100, step);
                    return FALSE;
                }
            }
            // A page handed to the editor gets the full path of the copy; other output gets the
            // path relative to the page.
            state.swapRefs[{cell, k, t}] = kind == kHtmlPage && editor
                                               ? "File://" + copy
                                               : GetImageSubfolder(TRUE) + name;
        }
    }

    // Sounds of this cell and its line of the sound list.
    if (*rollover && HasRolloverAudio()) {
        // Events without a usable sound keep an empty text, so the list line has its four sound
        // fields in event order whatever the cell offers.
        std::string refs[kRolloverEventCount];
        for (int k = 0; k < kRolloverEventCount; ++k) {
            const CRolloverState& entry = current->Java().Entry(k);
            const std::string& sound = entry.GetSoundPath();
            if (!IsStateEnabled(k) || !entry.m_soundFlag || sound.empty())
                continue;
            // Events 0, 1 and 2 give steps 10, 20 and 30; event 3 shares step 30.
            const int step = k < 3 ? (k + 1) * 10 : 30;
            if (!IsUsableSound(sound)) {
                // A sound that cannot be used is shown to the user and left out, and the build
                // goes on. A failed copy further down ends the build instead.
                ShowMessageBox(nullptr, kFileNotFound, 0, 0, kModule, 500, step, FALSE,
                               sound.c_str());
                continue;
            }
            std::string ref;
            if (kind == kHtmlPreview) {
                ref = sound;
            } else {
                if (!subfoldersSafe)
                    continue;
                // The resolved path is the identity, so one file named in two ways is copied once.
                // Two different files both called "click.wav" become "click.wav" and
                // "click-2.wav". If the path cannot be resolved, the text as given serves.
                std::string identity = sound;
                std::error_code error;
                const std::filesystem::path canonical =
                    std::filesystem::weakly_canonical(sound, error);
                if (!error)
                    identity = canonical.string();
                bool fresh = false;
                const std::string name =
                    state.Claim(audioFolder, GetFileNamePart(sound), "sound " + identity, &fresh);
                const std::string copy = audioFolder + name;
                if (kind == kHtmlPage && fresh && !SamePath(sound, copy) &&
                    (!EnsureFolder(GetFolderPart(copy, TRUE)) ||
                     !CopyFileClearReadOnly(sound, copy, FALSE, TRUE))) {
                    ReportError(kCopySoundFailed, kModule, 500, step);
                    Fail(500, 30);
                    return FALSE;
                }
                ref = GetAudioSubfolder(TRUE) + name;
                if (editor)
                    ref = "file://" + pageFolder + "/" + ref;
            }
            // Encoded here because both the list line and the sound block insert the text as it
            // stands.
            refs[k] = qlm::EncodeFileReference(ref);
            if (state.firstSound.empty())
                state.firstSound = refs[k];
        }
        if (kind == kHtmlPreview) {
            *soundLines += FillIn(Text(kPreviewSoundLine),
                                  {std::to_string(cell), refs[0], refs[1], refs[2], refs[3]});
        } else {
            *soundLines += "AddSoundToList(\"" + qlm::MakeNameKey(GetTableKey()) +
                           std::to_string(cell) + "\", \"" + refs[0] + "\", \"" + refs[1] +
                           "\", \"" + refs[2] + "\", \"" + refs[3] + "\");\r\n";
        }
    }

    // The last cell ends the build: the sound block names the first sound.
    if (cell == count - 1 && !state.firstSound.empty())
        qlm::PageSoundBlock() = FillIn(kEmbedLine, {state.firstSound}) + kNoEmbedLine;
    return TRUE;
}

// Appends to *out the opening part of the cell's anchor: the tag, the handlers in event order,
// then the closing bracket. TRUE obliges the caller to write the closing anchor tag after the
// image. It needs the references that PrepareRolloverOutput stored earlier in the same build.
BOOL CQSlicerDoc::BuildRolloverAnchor(int cell, const std::string& nameKey, int kind,
                                      std::string* out) {
    CCell* current = GetCell(cell);
    if (!current)
        return FALSE;
    const int count = GetCellCount();
    const bool single = IsSingleCellRollover() != FALSE;
    const bool sounds = HasRolloverAudio() != FALSE;
    // The handlers address images as "document." plus this name, so it must equal the IMG NAME
    // that BuildTableHtml writes for the same cell. With the name key "T", cell 2 is "T2" in both
    // places.
    auto imageName = [&](int index) {
        return kind == kHtmlPreview ? FillIn(Text(kPreviewImageName), {std::to_string(index)})
                                    : nameKey + std::to_string(index);
    };
    // The sound list enters this cell's sounds under the same name key and number, which is how
    // the play call finds them.
    const std::string own = imageName(cell);
    const CQAnchor& link = current->Prop().GetLink();
    std::string tag;
    link.WriteTag(&tag);

    bool opened = false;
    bool overSwaps = false;
    // Writes the tag just before the first handler. A cell without handlers thus leaves *out
    // untouched for the plain link at the end.
    auto open = [&]() {
        if (!opened)
            *out += tag;
        opened = true;
    };
    auto playSound = [&](int k) { return FillIn(Text(kPlaySound + UINT(k)), {own}); };

    for (int k = 0; k < kRolloverEventCount; ++k) {
        const CRolloverState& entry = current->Java().Entry(k);
        if (IsStateEnabled(k) && entry.FindFirstTarget(count) >= 0) {
            // Remembered for the mouse-out case below, which relies on mouse-over being handled
            // earlier in this loop.
            if (k == kRolloverOver)
                overSwaps = true;
            open();
            std::string handler = Text(kSwapOpener + UINT(k));
            std::string arguments;
            for (int t = entry.FindFirstTarget(count); t >= 0;
                 t = entry.FindNextTarget(count, t)) {
                // In all-cells scope a target without an image for this event is left out of the
                // swap. In single-cell scope the test is on the handler's entry as a whole.
                const bool counts = single ? entry.GetFirstTarget(count) != nullptr
                                           : GetCell(t)->Java().Entry(k).GetOwnImage() != nullptr;
                if (!counts)
                    continue;
                std::string ref;
                if (m_rolloverOutput) {
                    auto it = m_rolloverOutput->swapRefs.find({cell, k, t});
                    if (it != m_rolloverOutput->swapRefs.end())
                        ref = it->second;
                }
                if (!arguments.empty())
                    arguments += ",";
                // Builds pairs of image object and file, such as
                // "document.T0,'img/a.gif',document.T2,'img/b.gif'", behind the stored opener. The
                // call is closed once all targets are in.
                arguments += "document." + imageName(t) + ",'" +
                             qlm::EncodeFileReference(ref) + "'";
            }
            handler += arguments + ");";
            // A mouse-out that swaps images itself also clears OriginImage after the swap.
            if (k == kRolloverOut)
                handler += kOutTail;
            if (sounds)
                handler += playSound(k);
            *out += handler + "\" ";
        } else if (k != kRolloverOut) {
            // With sounds on, each event gets a play call even if this cell has no sound for it;
            // its list entry is then empty. The index stays within the three openers because
            // mouse-out is excluded above.
            if (sounds) {
                open();
                *out += kPlainOpeners[k] + playSound(k) + "\" ";
            }
        } else if (overSwaps) {
            open();
            *out += std::string(kOutAfterSwap) + (sounds ? playSound(k) : std::string()) + "\" ";
        } else if (sounds) {
            // Nothing was swapped in, so there is no image to restore; this opener only clears
            // OriginImage before the sound is played.
            open();
            *out += kOutPlain + playSound(k) + "\" ";
        }
    }
    if (opened) {
        *out += ">\r\n";
        return TRUE;
    }
    // Without a handler the cell keeps its plain link.
    return link.WriteAttributes(out, TRUE);
}
