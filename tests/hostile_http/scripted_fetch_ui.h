// The web-page fetch's questions answered by a test: every image chosen (at
// most `most`), the password given once when one is set, every image error
// answered "go on". Messages, the image lists and the errors are recorded.
#pragma once

#include "url_fetch.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qlm::test {

class ScriptedFetchUi : public url::IUrlFetchUi {
public:
    std::vector<std::string> messages; // "id|step"
    std::vector<std::string> details;
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> errors;
    std::optional<std::pair<std::string, std::string>> login;
    std::size_t most = SIZE_MAX;

    static std::string Msg(UINT id, int step) { return std::to_string(id) + "|" + std::to_string(step); }

    void Message(UINT id, int step, const std::string& detail) override {
        messages.push_back(Msg(id, step));
        details.push_back(detail);
    }
    bool AskPassword(std::string* user, std::string* password) override {
        if (!login || m_asked++) return false;
        *user = login->first;
        *password = login->second;
        return true;
    }
    bool ChooseImages(const std::string&, const std::vector<std::string>& names,
                      std::vector<int>* chosen) override {
        lists.push_back(names);
        for (std::size_t i = 0; i < names.size() && i < most; ++i) chosen->push_back(int(i));
        return true;
    }
    void BeginProgress(std::int64_t) override {}
    void SetProgress(std::int64_t) override {}
    bool Stopped() override { return false; }
    void EndProgress() override {}
    bool ImageError(const std::string&, const std::string& error) override {
        errors.push_back(error);
        return true;
    }

private:
    int m_asked = 0;
};

} // namespace qlm::test
