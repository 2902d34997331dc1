/*
 * Hands a batch run to a second copy of the program through a numbered settings record and a list
 * file. HandBatchToSecondCopy writes the record first, then the list file, then lets the caller
 * save its settings, and starts the process last, because the new copy depends on all of these. A
 * failure on the way removes the record and the list file again. The clock, the generator and the
 * starter are plain globals without locking.
 */
#include "batch_launch.h"

#include "batch_settings.h"
#include "files.h"
#include "message.h"
#include "process.h"
#include "temp_files.h"

#include <chrono>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace {

qlm::HandoverClock g_clock = nullptr;
bool g_seeded = false;
std::mt19937 g_generator;

qlm::SecondCopyStarter g_starter;
std::string g_program;

// A test's starter sees the argument vector the program would get.
bool StartSecondCopy(const std::string& program, const std::vector<std::string>& args) {
    if (g_starter) return g_starter(program, qlm::ProcessArgv(program, args));
    return qlm::StartProcess(program, args, nullptr);
}

// Writes the whole text into the new list file; the file was created
// exclusively a moment ago and is not followed if something replaced it.
bool WriteListFile(const std::string& path, const std::string& text, bool* opened) {
    // Without O_CREAT the open fails if the file has vanished, instead of making a new one.
    // O_NOFOLLOW refuses a symbolic link in its place, and O_CLOEXEC keeps the descriptor out of
    // started programs.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    *opened = fd >= 0;
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        // A write may take fewer bytes than offered, so the loop goes on from the count already
        // done.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    // The close stands first in the expression so that the descriptor is released after a failed
    // write too. Its own error counts as a failure, since some file systems report lost data only
    // then.
    return close(fd) == 0 && ok;
}

} // namespace

namespace qlm {

void SetHandoverClock(HandoverClock clock) {
    g_clock = clock;
    g_seeded = false;
}

unsigned DrawHandoverNumber() {
    if (!g_seeded) {
        unsigned long long seed = 0;
        if (g_clock) {
            // With an installed clock no random device is mixed in, so the same clock value gives
            // the same series of numbers.
            seed = g_clock();
        } else {
            seed = static_cast<unsigned long long>(
                std::chrono::steady_clock::now().time_since_epoch().count());
            seed ^= std::random_device{}();
        }
        // Both 32-bit halves go in, so the upper part of the clock value is not lost.
        std::seed_seq sequence{unsigned(seed), unsigned(seed >> 32)};
        g_generator.seed(sequence);
        g_seeded = true;
    }
    return unsigned(g_generator());
}

void SetSecondCopyStarter(SecondCopyStarter starter, const std::string& program) {
    g_starter = std::move(starter);
    g_program = program;
}

BOOL HandBatchToSecondCopy(HWND owner, bool url, const std::string& listText,
                           const std::function<void()>& saveSettings) {
    const UINT failText = url ? 20133 : 20075;
    const std::string digits =
        url ? WriteUrlBatchHandover(DrawHandoverNumber) : WriteBatchHandover(DrawHandoverNumber);
    // The writer leaves no key when it fails or finds every number taken.
    if (digits.empty()) {
        ShowMessageBox(owner, failText, 20076, 0, 0, 0, 0, FALSE);
        return FALSE;
    }
    const std::string keyName = HandoverKeyName(digits);
    std::string listPath;
    // The path is captured by reference, so one function serves every stage: while listPath is
    // empty it removes the record alone, later the list file as well.
    auto undo = [&] {
        if (!listPath.empty()) DeleteHandoverFile(listPath);
        DeleteProductSubkey(keyName.c_str(), TRUE);
    };

    const std::string place = HandoverTempDir();
    listPath = place.empty() ? std::string() : CreateTempFileExclusive(place, "");
    if (listPath.empty()) {
        undo();
        ShowMessageBox(owner, failText, 4010, 0, 0, 0, 0, FALSE);
        return FALSE;
    }
    bool opened = false;
    if (!WriteListFile(listPath, listText, &opened)) {
        const std::string shown = listPath;
        undo();
        // The opened flag tells the two failures apart: a file that could not be opened is named
        // in the message, a failed write gets a different text.
        if (!opened) ShowMessageBox(owner, failText, 4002, 0, 0, 0, 0, FALSE, shown.c_str());
        else ShowMessageBox(owner, failText, 4021, 0, 0, 0, 0, FALSE);
        return FALSE;
    }

    const bool automatic =
        url ? (UrlBatchStore.flag & kUrlBatchAutomatic) != 0 : (BatchStore.flag & kBatchAutomatic) != 0;
    const char* modeSwitch = url ? (automatic ? "/uaba" : "/uba") : (automatic ? "/aba" : "/ba");
    // The program given with a test starter counts only while that starter is installed.
    const std::string program = g_starter && !g_program.empty() ? g_program : CurrentProgramPath();
    // The program's path comes first on the command line of its own accord.
    const std::vector<std::string> args = {modeSwitch, digits, "/fls", listPath};

    // Settings saved here stay saved even if the start below fails; undo covers just the record
    // and the list file.
    if (saveSettings) saveSettings();
    if (program.empty() || !StartSecondCopy(program, args)) {
        undo();
        ShowMessageBox(owner, 20075, 1001, 0, 0, 0, 0, FALSE);
        return FALSE;
    }
    // Both stay for the second copy, which deletes them.
    return TRUE;
}

} // namespace qlm
