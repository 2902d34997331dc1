#include "prompt_service.h"

#include <atomic>
#include <cstdio>

namespace qlm {

namespace {

// Without a registered service: say what would have been shown and answer as
// if nobody pressed a button.
class ConsolePromptService final : public IPromptService {
public:
    int MessageBox(const MessageBoxCall& call) override {
        // The detail and the error information each get a line of their own, and the line break
        // before them is printed only when they are not empty.
        std::fprintf(stderr, "[%s] %s%s%s%s%s\n", call.caption.c_str(), call.text.c_str(),
                     call.detail.empty() ? "" : "\n", call.detail.c_str(),
                     call.errorInfo.empty() ? "" : "\n", call.errorInfo.c_str());
        return DefaultAnswer(call.type);
    }
    std::string FileDialog(FileDialogRequest&) override { return {}; }
    bool PresetName(PresetNameRequest&) override { return false; }
    bool RenameDialog(RenameRequest&) override { return false; }
    bool GradientDialog(GradientDialogRequest&) override { return false; }
    bool SeriesDialog(SeriesDialogRequest&) override { return false; }
    bool CompressBySizeDialog(CompressBySizeRequest&) override { return false; }
};

ConsolePromptService g_console;
std::atomic<IPromptService*> g_service{nullptr};
std::atomic<GradientDialogFunction> g_gradientDialog{nullptr};
std::atomic<PresetNameDialogFunction> g_presetNameDialog{nullptr};
std::atomic<RenameDialogFunction> g_renameDialog{nullptr};
std::atomic<SeriesDialogFunction> g_seriesDialog{nullptr};
std::atomic<CompressBySizeDialogFunction> g_compressBySizeDialog{nullptr};

} // namespace

IPromptService& PromptService() {
    // Loaded once, so the test and the use see the same pointer even if another thread stores a
    // new one in between. Storing null brings the console back.
    IPromptService* s = g_service.load();
    return s ? *s : g_console;
}

void SetPromptService(IPromptService* service) { g_service.store(service); }

// Without a registered function the answer is false and the request stays untouched; the four
// dialogs below work the same way.
bool IPromptService::PresetName(PresetNameRequest& request) {
    const PresetNameDialogFunction show = g_presetNameDialog.load();
    return show ? show(request) : false;
}

void SetPresetNameDialog(PresetNameDialogFunction show) { g_presetNameDialog.store(show); }

bool IPromptService::RenameDialog(RenameRequest& request) {
    const RenameDialogFunction show = g_renameDialog.load();
    return show ? show(request) : false;
}

void SetRenameDialog(RenameDialogFunction show) { g_renameDialog.store(show); }

bool IPromptService::GradientDialog(GradientDialogRequest& request) {
    const GradientDialogFunction show = g_gradientDialog.load();
    return show ? show(request) : false;
}

void SetGradientDialog(GradientDialogFunction show) { g_gradientDialog.store(show); }

bool IPromptService::SeriesDialog(SeriesDialogRequest& request) {
    const SeriesDialogFunction show = g_seriesDialog.load();
    return show ? show(request) : false;
}

void SetSeriesDialog(SeriesDialogFunction show) { g_seriesDialog.store(show); }

bool IPromptService::CompressBySizeDialog(CompressBySizeRequest& request) {
    const CompressBySizeDialogFunction show = g_compressBySizeDialog.load();
    return show ? show(request) : false;
}

void SetCompressBySizeDialog(CompressBySizeDialogFunction show) {
    g_compressBySizeDialog.store(show);
}

// The low bits of type choose the row and the default-button bits the column: MB_YESNO |
// MB_DEFBUTTON2 gives row 4, column 1, which is IDNO.
int DefaultAnswer(UINT type) {
    // Rows follow the numeric order of the MB_ kinds. Kinds with fewer than three buttons repeat
    // the last one, so each column holds a valid answer.
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},             // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},     // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},   // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},        // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},            // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},  // MB_RETRYCANCEL
    };
    const UINT kind = type & MB_TYPEMASK;
    if (kind > 5) return IDOK;
    UINT def = (type & MB_DEFMASK) >> 8;
    // MB_DEFBUTTON4 gives 3, for which there is no column, so the first button is taken.
    if (def > 2) def = 0;
    return kButtons[kind][def];
}

// The list is made of description and pattern pairs: "Images|*.png;*.jpg|All|*.*" gives two
// filters, the first with two patterns.
std::vector<FileFilter> ParseFilterList(const std::string& list) {
    std::vector<FileFilter> filters;
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t bar1 = list.find('|', pos);
        // A description with no bar after it has no patterns, and is dropped.
        if (bar1 == std::string::npos) break;
        size_t bar2 = list.find('|', bar1 + 1);
        if (bar2 == std::string::npos) bar2 = list.size();
        FileFilter f;
        f.description = list.substr(pos, bar1 - pos);
        const std::string patterns = list.substr(bar1 + 1, bar2 - bar1 - 1);
        size_t p = 0;
        // After the last pattern semi is the size and p becomes size + 1, which ends the loop. An
        // empty piece, as in "*.a;;*.b", has semi equal to p and is skipped.
        while (p <= patterns.size()) {
            size_t semi = patterns.find(';', p);
            if (semi == std::string::npos) semi = patterns.size();
            if (semi > p) f.patterns.push_back(patterns.substr(p, semi - p));
            p = semi + 1;
        }
        if (!f.description.empty() || !f.patterns.empty()) filters.push_back(std::move(f));
        pos = bar2 + 1;
    }
    return filters;
}

} // namespace qlm
