// Dialog 277: the web page whose images are to be optimised, a local HTML
// file or an address read over HTTP; its OK reads the page, lets the user
// choose among its images and hands back the local image files. Dialog 275
// asks for the user name and password a server wants.
#pragma once

#include "url_fetch.h"
#include "wintypes.h"

#include <QDialog>

#include <string>
#include <vector>

class CTrialProgressDlg;

// The "URL List" values under the product key.
struct UrlListValues {
    std::vector<std::string> recent; // MRU0..MRU9, non-empty ones in order
    bool useProxy = false;
    std::string proxyAddress;
    std::string proxyPort;
    std::string htmlFile;
};
UrlListValues LoadUrlList();
// The address list and the proxy, in one transaction.
bool SaveUrlList(const std::vector<std::string>& recent, bool useProxy,
                 const std::string& proxyAddress, const std::string& proxyPort);
bool SaveHtmlFile(const std::string& path);
// The address used first, then the combo's entries that are neither a
// fill-in template nor listed already (without regard to case); at most 10.
std::vector<std::string> RecentAddresses(const std::string& used,
                                         const std::vector<std::string>& entries);

class CUrlPasswordDlg : public QDialog {
public:
    static constexpr int IDD = 275;
    explicit CUrlPasswordDlg(QWidget* parent);
    int DoModal();

    std::string m_user;
    std::string m_password;

private:
    void UpdateOk();
};

class CDlgOpenUrl : public QDialog, private qlm::url::IUrlFetchUi {
public:
    static constexpr int IDD = 277;
    // httpOffered: sockets started and the view has its browser control.
    CDlgOpenUrl(QWidget* parent, bool httpOffered);
    ~CDlgOpenUrl() override;
    int DoModal();
    // OK: reads the page, asks for the images and ends with the result;
    // FALSE keeps the dialog open.
    BOOL PressOk();

    // The result after IDOK.
    bool m_hasResult = false;
    bool m_cancelled = false;
    bool m_local = false;
    std::string m_files;  // local paths, each followed by "|"
    std::string m_address;
    std::string m_user;
    std::string m_password;

    // The fill-in templates the address list starts with.
    static const char* const kTemplates[2];

protected:
    bool event(QEvent* event) override;
    void reject() override;
    // The image-choice, URL error and password dialogs (tests script them).
    virtual bool RunImageList(const std::string& page, const std::vector<std::string>& names,
                              std::vector<int>* chosen);
    virtual bool RunUrlError(const std::string& item, const std::string& error);
    virtual bool RunPassword(std::string* user, std::string* password);

private:
    void SetHttpMode(bool http);
    void UpdateOk();
    void Browse();
    BOOL OkLocal();
    BOOL OkHttp();
    void SetSourceKind(DWORD kind);

    void Message(UINT id, int step, const std::string& detail) override;
    bool AskPassword(std::string* user, std::string* password) override;
    bool ChooseImages(const std::string& page, const std::vector<std::string>& names,
                      std::vector<int>* chosen) override;
    void BeginProgress(std::int64_t total) override;
    void SetProgress(std::int64_t done) override;
    bool Stopped() override;
    void EndProgress() override;
    bool ImageError(const std::string& item, const std::string& error) override;

    bool m_httpOffered;
    CTrialProgressDlg* m_progress = nullptr;
    std::int64_t m_progressScale = 1;
    bool m_ready = false;
    bool m_wasVisible = false;
    bool m_busy = false;
};
