#include "web_browser.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#if QLM_HAVE_WEBENGINE
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineView>

#include <unistd.h>
#endif

namespace {

qlm::WebBrowserFactory& Factory() {
    static qlm::WebBrowserFactory factory;
    return factory;
}

#if QLM_HAVE_WEBENGINE
// A path names a file unless it carries a scheme of two letters or more (a
// drive letter is no scheme).
QUrl UrlOf(const char* text) {
    const QString s = QString::fromUtf8(text ? text : "");
    const QUrl url(s);
    if (url.isValid() && url.scheme().size() > 1) return url;
    return QUrl::fromLocalFile(QFileInfo(s).absoluteFilePath());
}

// The engine ends the whole process when it starts as root with its sandbox
// on; the program then goes without the control instead.
bool EngineRefusesToStart() {
    if (geteuid() != 0) return false;
    if (qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") != 0) return false;
    return !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}
#endif

} // namespace

struct CWebBrowser::Impl {
#if QLM_HAVE_WEBENGINE
    QPointer<QWebEngineView> view;
#else
    QPointer<QWidget> view;
#endif
};

CWebBrowser::CWebBrowser() : m_impl(std::make_unique<Impl>()) {}

CWebBrowser::~CWebBrowser() { delete m_impl->view; }

BOOL CWebBrowser::Create(QWidget* parent, const RECT& rect, UINT id) {
#if QLM_HAVE_WEBENGINE
    if (m_impl->view || !parent || EngineRefusesToStart()) return FALSE;
    m_impl->view = new QWebEngineView(parent);
    m_impl->view->setObjectName(QStringLiteral("control%1").arg(id));
    m_impl->view->setGeometry(int(rect.left), int(rect.top), int(rect.right - rect.left),
                              int(rect.bottom - rect.top));
    m_impl->view->show();
    return TRUE;
#else
    (void)parent, (void)rect, (void)id;
    return FALSE;
#endif
}

QWidget* CWebBrowser::Window() const { return m_impl->view; }

void CWebBrowser::Navigate(const char* url) {
#if QLM_HAVE_WEBENGINE
    if (m_impl->view) m_impl->view->load(UrlOf(url));
#else
    (void)url;
#endif
}

void CWebBrowser::Stop() {
#if QLM_HAVE_WEBENGINE
    if (m_impl->view) m_impl->view->stop();
#endif
}

namespace qlm {

void SetWebBrowserFactory(WebBrowserFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<IWebBrowser> MakeWebBrowser() {
    if (Factory()) return Factory()();
    return std::make_unique<CWebBrowser>();
}

bool WebBrowserBuilt() { return QLM_HAVE_WEBENGINE != 0; }

void PrepareWebBrowser() {
#if QLM_HAVE_WEBENGINE
    // The web engine shares its graphics contexts with the program's windows.
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
}

} // namespace qlm
