// The web-page fetch behind the URL dialog and "lmdev url-fetch": an address
// read over HTTP (directly or through a proxy, with the user's password on
// 401), the images its page names chosen and downloaded into a new folder of
// the shared "QLMP30" place. Everything runs on the calling thread in local
// event loops; the questions and the progress go through IUrlFetchUi.
#pragma once

#include "wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qlm::url {

// Time-outs and caps of one fetch (tests lower them).
struct FetchLimits {
    int waitMs = 60000;                          // connect, and each wait for bytes
    int pageMs = 5 * 60 * 1000;                  // a whole page
    int imageMs = 10 * 60 * 1000;                // a whole image
    std::int64_t pageBytes = 16ll << 20;         // a page's text
    std::int64_t imageBytes = 256ll << 20;       // one image
    int redirects = 5;
};
const FetchLimits& Limits();
void SetLimits(const FetchLimits& limits);

// An "http://" address split for a request; the path is percent-encoded and
// starts with "/".
struct HttpAddress {
    std::string text;   // the address as parsed
    std::string host;
    int port = 80;
    std::string path;
};
// Strict parsing: the scheme "http" and a host are required.
bool ParseHttpAddress(const std::string& text, HttpAddress* out);

// The page's images as the scan lists them: absolute addresses (or paths of
// a local page) and their file names.
struct PageImages {
    std::vector<std::string> addresses;
    std::vector<std::string> names;
};
PageImages ScanHttpPage(const std::string& page, const std::string& address);
PageImages ScanLocalPage(const std::string& page, const std::string& path);
// Whether the address names an image itself.
bool NamesImage(const std::string& address);

// A new folder (mode 0700) of the shared "QLMP30" place for one run's
// downloads; files are created exclusively, never through links.
class DownloadFolder {
public:
    DownloadFolder() = default;
    ~DownloadFolder();
    DownloadFolder(const DownloadFolder&) = delete;
    DownloadFolder& operator=(const DownloadFolder&) = delete;

    // Makes the folder on first use; false when it cannot be made.
    bool Ensure();
    const std::string& Path() const { return m_path; }
    // Creates the file for a name the page gave: a name unfit for a file
    // becomes "qv%06lx.<ext>", a name used before in the run gets "-2",
    // "-3" ... before its extension. Returns the open descriptor (-1 on
    // failure, errno set) and the path.
    int Create(const std::string& name, std::string* path);
    // Removes the folder when nothing is left in it.
    void RemoveIfEmpty();

private:
    std::string m_path;
    int m_dirFd = -1;
    std::vector<std::string> m_used;
};

// Removes the download folder holding the file when it lies in the shared
// "QLMP30" place and is empty.
void RemoveEmptyDownloadFolderOf(const std::string& file);
// Deletes a downloaded file named by a result list (a regular file inside
// the temporary root only) and then its folder when that is left empty.
void DeleteDownloadedFile(const std::string& file);

// What the fetch asks of its caller.
class IUrlFetchUi {
public:
    virtual ~IUrlFetchUi() = default;
    // A message of module 3561, sub 107; the detail names the cause and,
    // on its second line, the address (empty when there is nothing to add).
    virtual void Message(UINT id, int step, const std::string& detail) = 0;
    // The password dialog with the last user name and password; false:
    // cancelled.
    virtual bool AskPassword(std::string* user, std::string* password) = 0;
    // The image-choice dialog; false: cancelled. Chosen positions ascending.
    virtual bool ChooseImages(const std::string& page, const std::vector<std::string>& names,
                              std::vector<int>* chosen) = 0;
    // Progress of the fetch: the page's own request (total 0), a direct
    // image counts bytes (total 0 when unknown), a page's images count
    // images. Begun again, the progress takes the new total.
    virtual void BeginProgress(std::int64_t total) = 0;
    virtual void SetProgress(std::int64_t done) = 0;
    // Whether Stop was pressed (checked between blocks).
    virtual bool Stopped() = 0;
    virtual void EndProgress() = 0;
    // The URL error dialog (the image's address, the cause): true goes on
    // with the next image.
    virtual bool ImageError(const std::string& item, const std::string& error) = 0;
};

struct FetchRequest {
    std::string address;
    bool useProxy = false;
    std::string proxyHost;
    std::string proxyPort;
    // The user name and password last entered (memory only).
    std::string user;
    std::string password;
};

struct FetchOutcome {
    // The dialog ends with OK (else it stays open).
    bool ended = false;
    bool cancelled = false;
    // Local paths, each followed by "|".
    std::string files;
    // The address as used ("http://" put in front when it was missing).
    std::string address;
    // The proxy check as it ended up (cleared when address or port is empty).
    bool useProxy = false;
    std::string user;
    std::string password;
};

// Messages of the fetch.
inline constexpr UINT kMsgNoMemory = 1001;
inline constexpr UINT kMsgInvalidUrl = 20127;
inline constexpr UINT kMsgUnsupportedUrl = 20128;
inline constexpr UINT kMsgConnectFailed = 20129;
inline constexpr UINT kMsgCannotRead = 20130;
inline constexpr int kUrlModule = 3561;
inline constexpr int kUrlSub = 107;
// A message with its cause: the message's text, the cause, the address.
inline constexpr UINT kMsgCauseAndAddress = 20161;

// The HTTP page or image of the request, as the URL dialog's OK fetches it.
FetchOutcome FetchHttp(const FetchRequest& request, IUrlFetchUi& ui);

} // namespace qlm::url
