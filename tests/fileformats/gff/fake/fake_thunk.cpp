/*
 * Answers the bridge's calls from one script object in static storage, without running a filter.
 * Connect and Disconnect leave no trace; the other calls count themselves, some note the paths
 * they were given, and the flags choose between success and failure. A test fills the script
 * through the exported accessor before the call that should see it and reads the counts there
 * afterwards.
 */
#include "fake_thunk.h"

#include "gff.h"

namespace {

GffFakeScript g_script;

class FakeThunk final : public qlm::GffThunk {
public:
    bool Connect(const std::string&) override { return g_script.connect; }
    void Disconnect() override {}
    UINT LoadFilter(int, const std::string& path) override {
        ++g_script.loads;
        g_script.lastFilterPath = path;
        // A failed load answers 2, while a failed initialise below answers 0.
        return g_script.failLoad ? 2 : 0x1234;
    }
    UINT InitFilter(int, const std::string&, const std::string& path, DWORD, UINT) override {
        ++g_script.inits;
        g_script.lastFilterPath = path;
        return g_script.failInit ? 0 : 77;
    }
    int Import(int, UINT, const std::string& file, const std::string& folder, UINT, DWORD,
               HANDLE32* metafile, qlm::GffImportHeader* header) override {
        ++g_script.imports;
        g_script.lastFile = file;
        g_script.lastFolder = folder;
        // Runs before the metafile, header and result are taken from the script, so the callback
        // can still change what this import hands back.
        if (g_script.onImport) g_script.onImport();
        *metafile = g_script.metafile.empty()
                        ? 0
                        : SetMetaFileBitsEx(UINT(g_script.metafile.size()), g_script.metafile.data());
        *header = g_script.header;
        return g_script.result;
    }
    int OptionsDialog(int, UINT, HWND__*, UINT) override {
        ++g_script.dialogs;
        if (g_script.onDialog) g_script.onDialog();
        return g_script.failDialog ? 1 : 0;
    }
    void EndInstance(int, UINT) override { ++g_script.ends; }
    void FreeFilter(int, UINT) override { ++g_script.frees; }
};

} // namespace

// Default visibility lets a test look this up in the loaded module and reach the script that
// module uses.
extern "C" __attribute__((visibility("default"))) GffFakeScript* gffFakeScript() { return &g_script; }

std::unique_ptr<qlm::GffThunk> gff::MakeThunk() { return std::make_unique<FakeThunk>(); }
