/*
 * Runs the installers of the program's services one after another; it keeps no state and looks at
 * no return value, so a step that reports failure does not stop the later ones.
 */
#include "program_services.h"

#include "dlg_psd_layers.h"
#include "gradient_dlg.h"
#include "help_viewer.h"
#include "optimized_writer.h"
#include "preset_name_dlg.h"
#include "program_dialogs.h"
#include "qt_translations.h"
#include "series_dlg.h"
#include "slicer_doc.h"
#include "widget_services.h"

void qlm::InstallProgramServices() {
    InstallQtTranslations();
    InstallWidgetServices();
    InstallHelpViewer();
    InstallGradientDialog();
    InstallPresetNameDialogs();
    engine::RegisterOptimizedWriter();
    InstallSeriesDialogs();
    InstallPsdLayersDialog();
    InstallProgramDialogs();
    // Without the format, copying and pasting cell properties stay disabled.
    RegisterCellPropsClipboardFormat();
}
