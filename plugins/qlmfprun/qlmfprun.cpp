// qlmfprun: started by the web-page editor's insert command; starts the
// program of its own folder in the web-page editor mode and ends.
#include "file_list_handover.h"
#include "process.h"
#include "prompt_service.h"

int main() {
    try {
        if (!qlm::StartProgramInMode(qlm::CurrentProgramFolder(), qlm::kModeWebEditor, {})) {
            qlm::MessageBoxCall call;
            call.caption = "Quenra Lumivo Pro";
            call.text = "Unable to run Quenra Lumivo Pro - system resources are too low.";
            call.type = MB_OK | MB_ICONERROR;
            qlm::PromptService().MessageBox(call);
        }
    } catch (...) {
    }
    return 0;
}
