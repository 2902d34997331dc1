// The named mutexes of the hosted launch modes: one per kind of run, created
// owned by the first copy and held until the process ends, so that a second
// copy started in the same kind of run learns that one is running.
#pragma once

// Each: 1 when the mutex exists already (that kind of run is going on), 0
// when this process created it and now holds it, -1 when it cannot be made.
int OpenPluginMutex();     // "qlmplugin_mutext": modes 8192, 4096, 16
int OpenBatchMutex();      // "qlmbatch_mutext": modes 1, 2, 4, 8
int OpenUrlBatchMutex();   // "qlmurlbatch_mutext": modes 32, 64
int OpenWebEditorMutex();  // "qlmfpplugin_mutext": mode 256

namespace qlm {
// Closes the handles this process holds; the application object calls it as
// it goes (the end of the process everywhere but in tests).
void CloseLaunchMutexes();
} // namespace qlm
