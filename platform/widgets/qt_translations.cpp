/*
 * Installs Qt's simplified Chinese texts in the running application, so the application object
 * must exist before the call.
 */
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace qlm {

bool InstallQtTranslations() {
    static bool installed = false;
    if (installed) return true;
    auto translator = std::make_unique<QTranslator>();
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get()))
        return false;
    // The application keeps the catalogue for the rest of the run.
    translator.release()->setParent(QCoreApplication::instance());
    // Set only after success, so a failed attempt can be repeated; its translator is deleted by
    // the unique_ptr.
    installed = true;
    return true;
}

} // namespace qlm
