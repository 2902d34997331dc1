// CWebBrowser: the embedded browser control of the preview mode, a
// QWebEngineView behind a small interface so that the view's steps can be
// driven against a fake control. Without Qt WebEngine in the build, or when
// the control cannot be made, Create fails and the program runs without the
// Preview mode.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <functional>
#include <memory>

class QWidget;

class IWebBrowser {
public:
    virtual ~IWebBrowser() = default;

    // Creates the control as a visible child of parent at the rectangle
    // (parent coordinates); FALSE when it cannot be made.
    virtual BOOL Create(QWidget* parent, const RECT& rect, UINT id) = 0;
    // The control's window; null before a successful Create.
    virtual QWidget* Window() const = 0;
    // A local path (loaded as a file URL) or a URL.
    virtual void Navigate(const char* url) = 0;
    // Stops loading.
    virtual void Stop() = 0;
};

class CWebBrowser final : public IWebBrowser {
public:
    CWebBrowser();
    ~CWebBrowser() override;
    CWebBrowser(const CWebBrowser&) = delete;
    CWebBrowser& operator=(const CWebBrowser&) = delete;

    BOOL Create(QWidget* parent, const RECT& rect, UINT id) override;
    QWidget* Window() const override;
    void Navigate(const char* url) override;
    void Stop() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

namespace qlm {

// Makes the control the view embeds; tests replace it (an empty function
// restores CWebBrowser).
using WebBrowserFactory = std::function<std::unique_ptr<IWebBrowser>()>;
void SetWebBrowserFactory(WebBrowserFactory factory);
std::unique_ptr<IWebBrowser> MakeWebBrowser();

// Whether this build embeds Qt WebEngine.
bool WebBrowserBuilt();
// Settings Qt WebEngine needs before the application object is made.
void PrepareWebBrowser();

} // namespace qlm
