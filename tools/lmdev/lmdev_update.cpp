// lmdev update: opens an image as the slicing document with the options of
// lmdev page and updates an existing page with its table, as the program's
// update command does. The insert question is answered Yes, or No with --no;
// every other message is printed.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "message.h"
#include "prompt_service.h"
#include "slicer_doc.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace lmdev {

namespace {

// Prints every box and answers the Yes/No question as told.
class AnswerPrompts final : public qlm::IPromptService {
public:
    explicit AnswerPrompts(bool yes) : m_yes(yes) { qlm::SetPromptService(this); }
    ~AnswerPrompts() override { qlm::SetPromptService(nullptr); }
    AnswerPrompts(const AnswerPrompts&) = delete;
    AnswerPrompts& operator=(const AnswerPrompts&) = delete;

    int MessageBox(const qlm::MessageBoxCall& call) override {
        const bool question = (call.type & 0xF) == MB_YESNO;
        std::fprintf(stderr, "lmdev update: %s%s%s%s\n", call.text.c_str(),
                     call.detail.empty() ? "" : " ", call.detail.c_str(),
                     question ? (m_yes ? " [Yes]" : " [No]") : "");
        if (question)
            return m_yes ? IDYES : IDNO;
        return qlm::DefaultAnswer(call.type);
    }
    std::string FileDialog(qlm::FileDialogRequest&) override { return {}; }

private:
    bool m_yes;
};

} // namespace

int RunUpdate(int argc, char** argv) {
    if (argc < 2 || argv[0][0] == '-' || argv[1][0] == '-') {
        std::fprintf(stderr, "lmdev update: the first two words must be the page and the image\n");
        return 2;
    }
    std::error_code error;
    const std::string page = std::filesystem::absolute(argv[0], error).string();
    if (error) {
        std::fprintf(stderr, "lmdev update: bad page path \"%s\"\n", argv[0]);
        return 2;
    }
    bool yes = true;
    const auto extraFlag = [&yes](const std::string& flag) {
        if (flag != "--no")
            return false;
        yes = false;
        return true;
    };
    std::unique_ptr<CQSlicerDoc> doc;
    if (const int code = OpenPageDocument(argv[1], argc - 2, argv + 2, extraFlag, &doc))
        return code;

    // The question must reach the prompts; messages are printed by them.
    AnswerPrompts prompts(yes);
    MessageBoxesOn = 1;
    if (!doc->UpdateHtmlFile(page.c_str())) {
        std::fprintf(stderr, "lmdev update: the page was not updated: %s\n",
                     FailureText().c_str());
        return 1;
    }
    std::printf("page %s\ncells %d\nkey %s\n", page.c_str(), doc->GetCellCount(),
                doc->GetTableKey().c_str());
    return 0;
}

} // namespace lmdev
