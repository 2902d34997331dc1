// The program's application object for the targets that read into a running
// application: started once, offscreen, with its main frame; it lives as long
// as the process. Its files are the target's private ones.
#pragma once

#include "fuzz_application.h"
#include "fuzz_files.h"
#include "q32base.h"
#include "slicer_app.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace qlm::fuzz {

class FuzzSlicerApp final : public CQSlicerApp {
protected:
    std::vector<std::string> CommandLineArguments() const override { return {}; }
};

inline FuzzSlicerApp& StartFuzzSlicerApp(const char* name) {
    static FuzzSlicerApp* const app = [name] {
        SetUpFuzzFiles(name, "out.bin");
        StartFuzzApplication();
        SetDisplayDepthOverride(24);
        auto* a = new FuzzSlicerApp;
        if (!a->InitInstance()) std::abort();
        return a;
    }();
    return *app;
}

} // namespace qlm::fuzz
