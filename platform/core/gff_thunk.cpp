/*
 * Provides a thunk whose operations ignore their arguments and return their failure value at once:
 * 0 for the handles, nonzero for the options dialog.
 */
#include "gff_thunk.h"

namespace qlm {

namespace {
class SystemGffThunk final : public GffThunk {
public:
    bool Connect(const std::string&) override { return false; }
    void Disconnect() override {}
    UINT LoadFilter(int, const std::string&) override { return 0; }
    UINT InitFilter(int, const std::string&, const std::string&, DWORD, UINT) override { return 0; }
    // Neither metafile16 nor header is written, so the caller's values stay as they were.
    int Import(int, UINT, const std::string&, const std::string&, UINT, DWORD, HANDLE32*,
               GffImportHeader*) override {
        return kGffImportFailed;
    }
    int OptionsDialog(int, UINT, HWND__*, UINT) override { return 1; }
    void EndInstance(int, UINT) override {}
    void FreeFilter(int, UINT) override {}
};
} // namespace

std::unique_ptr<GffThunk> MakeSystemGffThunk() { return std::make_unique<SystemGffThunk>(); }

} // namespace qlm
