/*
 * Collects small helpers for widgets, most of the code serving context help. An event filter on a
 * dialog turns F1 and context-menu events into the two help messages, finds the control concerned,
 * and looks it up in a fixed table keyed by dialog id before the help viewer is asked. The other
 * helpers switch controls on and off, read a combo box, fit a size to the screen and wait while
 * events run. They keep no state between calls apart from the help tables, which are built once
 * and then only read.
 */
#include "window_utils.h"

#include "control_command.h"
#include "help_service.h"
#include "icon_button.h"
#include "painter_fill_target.h"
#include "ui_settings.h"
#include "widget_services.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

// Dialogs with a help table. Each table lists the dialog's controls with
// their pop-up topics in the context-help file (help/lmpwt.txt). Tables 176
// and 186 belong to no dialog of this program and stay empty, as 299's does
// by design; 177's rows name no dialog of it either.
const std::map<UINT, std::vector<HelpPair>>& ContextHelpTables() {
    // The lambda runs on the first call only, and later calls return a reference to the same map.
    // Callers may therefore keep references and iterators into it for as long as the program runs.
    static const std::map<UINT, std::vector<HelpPair>> tables = [] {
        std::map<UINT, std::vector<HelpPair>> t;
        // Each id gets an empty list first, and the assignments below replace some of them. A
        // dialog left with an empty list is still found by GetContextHelpTable, so its standard
        // buttons can get their general topic; a dialog missing from the map gets 0 for every
        // control.
        for (UINT id :
             {103u, 105u, 108u, 130u, 133u, 134u, 135u, 136u, 138u, 141u, 148u, 149u, 150u, 152u,
              157u, 166u, 167u, 172u, 173u, 176u, 177u, 186u, 187u, 196u, 201u, 207u, 209u, 223u,
              224u, 238u, 243u, 245u, 248u, 256u, 257u, 259u, 261u, 266u, 269u, 275u, 277u, 278u,
              281u, 283u, 299u, 301u, 302u, 303u, 304u, 305u, 308u, 320u, 321u})
            t[id] = {};
        t[177] = {{500, 5350}, {501, 5400}, {891, 5410}};
        t[261] = {{1296, 20150}, {1297, 20151}, {1116, 20152}, {704, 20153}};
        t[266] = {{1357, 20197}};
        // The document's dialogs.
        t[136] = {{520, 13601},  {521, 13601},  {522, 13601},  {560, 13602},
                  {530, 13603},  {500, 13603},  {550, 13603},  {501, 13604},
                  {510, 13604},  {502, 13604},  {511, 13604},  {1121, 13605}};
        // Several controls may share a topic: 500 and 510 both lead to 13802. The order of the
        // pairs within a row carries no meaning as long as a control id appears once in its table.
        t[138] = {{1307, 13801}, {1308, 13801}, {500, 13802}, {510, 13802},
                  {501, 13803},  {511, 13803}};
        t[173] = {{540, 8000}, {570, 8100}, {520, 8050}, {521, 8350},
                  {530, 8150}, {531, 8200}, {532, 8250}, {533, 8300}};
        t[256] = {{1293, 25601}, {1294, 25601}, {1295, 25601}, {560, 25602},
                  {500, 25603},  {1306, 25603}, {1296, 25604}, {1297, 25604}};
        t[257] = {{1293, 25701}, {1294, 25701}, {1295, 25701}, {560, 25702}, {500, 25703},
                  {1306, 25703}, {1296, 25704}, {1297, 25704}, {1298, 25705}, {1300, 25705},
                  {1301, 25706}};
        t[283] = {{1380, 28301}, {1381, 28301}, {1382, 28301}, {1383, 28302},
                  {1384, 28303}, {1385, 28304}, {1386, 28304}, {1377, 28305}};
        t[321] = {{1397, 20048}};
        t[238] = {{1260, 23801}, {1261, 23801}, {1266, 23802}, {1265, 23802}, {1193, 23803},
                  {1194, 23803}, {1195, 23803}, {1196, 23803}, {1264, 23804}, {1263, 23805},
                  {1376, 23806}, {1377, 23807}};
        // The batch dialogs: one topic per group of controls.
        t[105] = {{1117, 10501}, {1118, 10501}, {1119, 10502}, {1020, 10502}, {1007, 10503},
                  {1013, 10504}, {804, 10505},  {1120, 10505}, {1010, 10506}, {864, 10507},
                  {863, 10507},  {1085, 10507}, {1021, 10507}, {1009, 10508}, {1011, 10509},
                  {1012, 10510}, {807, 10511},  {809, 10511},  {805, 10511},  {808, 10512},
                  {810, 10512},  {806, 10512}};
        t[130] = {{1012, 13001}, {1029, 13001}, {891, 13002}, {893, 13003}, {892, 13003},
                  {894, 13004},  {895, 13005}};
        t[133] = {{1031, 13301}, {1032, 13302}, {1033, 13302}};
        t[141] = {{9051, 14101}, {9052, 14101}, {9053, 14101}, {9077, 14102}, {9078, 14102},
                  {9079, 14102}, {1325, 14103}, {1008, 14104}, {824, 14105},  {1116, 14105},
                  {743, 14105},  {704, 14105},  {744, 14105},  {825, 14106},  {705, 14106},
                  {804, 14106},  {1320, 14107}, {1323, 14107}, {1324, 14108}, {1001, 14109},
                  {1003, 14110}, {1006, 14110}, {1004, 14110}, {1009, 14110}, {1005, 14110},
                  {1002, 14111}, {9073, 14112}};
        // These control ids all occur in dialog 105 too, but with other topics: 864 is 10507 there
        // and 18701 here. A control id is therefore meaningful only together with its dialog id.
        t[187] = {{864, 18701}, {863, 18701}, {1085, 18701}, {1021, 18701}, {1009, 18702},
                  {1011, 18703}, {1012, 18704}, {807, 18705}, {809, 18705}, {805, 18705},
                  {808, 18706}, {810, 18706}, {806, 18706}};
        t[281] = {{9051, 28101}, {9052, 28101}, {9053, 28101}, {9077, 28102}, {9078, 28102},
                  {9079, 28102}, {1325, 28103}, {1010, 28104}, {864, 28105},  {863, 28105},
                  {1085, 28105}, {1021, 28105}, {807, 28106},  {809, 28106},  {805, 28106},
                  {808, 28107},  {810, 28107},  {806, 28107}};
        t[301] = {{306, 30101}, {307, 30102}, {313, 30103}, {309, 30104}, {311, 30105}};
        t[278] = {{1012, 27801}, {1003, 27801}, {3, 27802}, {892, 27802}};
        // The frames-and-cells bar and the rollover bar.
        t[248] = {{8000, 24801}, {8002, 24801}, {8003, 24801}, {1285, 24802}, {1360, 24803},
                  {1361, 24803}, {1354, 24804}, {1303, 24804}, {1355, 24804}, {1356, 24804},
                  {1345, 24805}, {32941, 24805}, {1306, 24805}, {1307, 24806}, {1359, 24806},
                  {1339, 24807}, {1286, 24807}, {1340, 24808}, {1287, 24808}, {1288, 24809}};
        t[196] = {{8340, 19601}, {8341, 19601}, {8307, 19602}, {1303, 19602}, {1354, 19602},
                  {8312, 19603}, {8300, 19603}, {8313, 19604}, {8302, 19604}, {8315, 19605},
                  {8301, 19605}, {8321, 19605}, {1367, 19606}, {1370, 19606}, {8323, 19607},
                  {8316, 19607}, {8342, 19608}, {8303, 19608}, {8322, 19608}};
        // The optimiser pane.
        t[150] = {{9000, 15001}, {9001, 15001}, {9002, 15002}, {9003, 15002}, {9004, 15003},
                  {9005, 15003}, {9006, 15004}, {9007, 15004}, {9008, 15005}, {9009, 15006},
                  {9010, 15007}, {9014, 15008}, {307, 15009},  {9018, 15010}, {9096, 15011},
                  {9098, 15012}, {9100, 15012}, {9099, 15013}, {1373, 15014}, {1391, 15015}};
        // The preferences sheet's pages and the favourites dialog.
        t[103] = {{1084, 10301}, {1252, 10302}, {1253, 10302}, {9073, 10303}, {1257, 10304},
                  {862, 10305},  {1279, 10306}, {1420, 10307}, {1421, 10307}, {1003, 10308},
                  {1422, 10308}};
        t[304] = {{1082, 30401}, {1081, 30402}, {1083, 30403}, {1078, 30404}, {1079, 30405},
                  {1080, 30406}, {1397, 30407}};
        t[305] = {{1076, 30501}, {1077, 30502}, {1078, 30503}, {1079, 30504}, {1080, 30505}};
        t[308] = {{1068, 30801}, {1069, 30801}, {1070, 30801}, {1074, 30802}, {1075, 30803},
                  {1266, 30804}, {1364, 30805}};
        t[172] = {{1088, 17201}, {1089, 17201}, {1090, 17201}, {1092, 17202}, {1091, 17203},
                  {1093, 17203}, {1094, 17203}, {1095, 17204}, {1096, 17204}, {1097, 17204},
                  {1098, 17204}};
        t[201] = {{1249, 20101}, {1250, 20101}, {1254, 20102}, {1255, 20102}, {1256, 20102},
                  {1257, 20102}};
        t[207] = {{1001, 20701}, {1002, 20701}, {1003, 20702}, {1004, 20702}, {1005, 20703},
                  {1006, 20704}, {1007, 20704}, {1398, 20705}, {1396, 20706}, {1008, 20707}};
        t[209] = {{1068, 20901}, {1069, 20901}, {1070, 20901}, {1206, 20901}, {1207, 20901},
                  {1208, 20901}, {1217, 20902}, {1218, 20902}, {1219, 20902}, {1220, 20902},
                  {1221, 20902}, {1222, 20902}, {1193, 20903}, {1194, 20903}, {1195, 20903},
                  {1196, 20903}, {1198, 20904}, {893, 20905},  {1244, 20906}, {1242, 20906}};
        t[223] = {{1211, 22301}, {1190, 22302}, {1193, 22303}, {1194, 22303}, {1195, 22303},
                  {1196, 22303}, {1188, 22304}, {893, 22305},  {1198, 22306}};
        t[320] = {{570, 20087}, {3, 20088}, {892, 20089}};
        // The palette bar, the emphasis-area and mask pages.
        t[166] = {{9701, 16601}, {9706, 16602}, {9708, 16603}, {9710, 16604}, {9711, 16605},
                  {9712, 16606}, {9713, 16607}, {9714, 16608}, {9705, 16609}, {9716, 16609},
                  {9717, 16610}, {9715, 16611}, {9702, 16612}, {9703, 16612}, {9704, 16612}};
        t[243] = {{9451, 24301}, {9452, 24301}, {9453, 24301}, {1318, 24301}, {9455, 24302},
                  {9456, 24302}, {9457, 24302}, {1321, 24302}, {9458, 24302}, {9460, 24303},
                  {9461, 24303}, {9462, 24303}, {1316, 24303}, {9463, 24303}, {9448, 24304},
                  {9465, 24305}};
        t[245] = {{1374, 24501}, {1375, 24501}, {9531, 24502}, {9537, 24503}, {9528, 24504},
                  {9526, 24505}, {9527, 24506}, {9542, 24507}, {9543, 24508}, {9544, 24508},
                  {9545, 24508}, {1322, 24508}, {9546, 24508}, {9538, 24509}, {9539, 24509},
                  {9540, 24509}, {1319, 24509}, {9541, 24509}, {9532, 24510}, {9533, 24510},
                  {9534, 24511}, {9535, 24511}, {1316, 24511}, {9536, 24511}};
        // The optimisation panel, its format pages and the comment dialog.
        t[152] = {{9051, 15201}, {9052, 15201}, {9053, 15201}, {9057, 15202}, {1304, 15203}};
        t[303] = {{9097, 30301}, {9077, 30302}, {9076, 30302}, {9073, 30303}, {9074, 30303},
                  {9075, 30303}, {9112, 30304}, {9113, 30304}, {9096, 30304}, {9116, 30305},
                  {9117, 30306}, {9115, 30307}, {1407, 30308}, {9071, 30308}, {1408, 30309},
                  {9072, 30309}, {1409, 30310}, {1340, 30310}};
        t[302] = {{1341, 30201}, {9078, 30202}, {9076, 30202}, {9050, 30203}, {9067, 30204},
                  {9120, 30205}, {9065, 30205}, {9117, 30206}, {9115, 30207}, {9119, 30208},
                  {1241, 30208}, {9060, 30209}, {9061, 30209}, {9062, 30209}, {1314, 30209},
                  {9083, 30209}, {9109, 30210}, {9101, 30210}, {9103, 30210}, {1317, 30210},
                  {9124, 30211}, {9123, 30211}, {9125, 30211}, {9126, 30211}, {9059, 30212},
                  {9058, 30212}, {9121, 30213}, {9063, 30213}, {9107, 30214}, {9104, 30214},
                  {9105, 30214}, {1315, 30214}};
        t[149] = {{1343, 14901}, {9079, 14902}, {9076, 14902}, {9068, 14903}, {9094, 14904},
                  {1405, 14905}, {9095, 14905}, {9117, 14906}, {9115, 14907}, {1282, 14908},
                  {1283, 14908}, {9060, 14909}, {9090, 14909}, {9091, 14909}, {1314, 14909},
                  {9083, 14909}, {9111, 14910}, {9102, 14910}, {1284, 14910}, {1317, 14910},
                  {1403, 14911}, {9064, 14911}, {1404, 14912}, {1344, 14912}, {1406, 14913},
                  {9093, 14913}, {9110, 14914}, {9106, 14914}, {9108, 14914}, {1315, 14914}};
        t[269] = {{1364, 26901}, {9122, 26902}};
        // The slicing and JavaScript pages, the image-map page, the save-preset dialog.
        t[134] = {{8100, 100}, {8101, 150}, {8102, 200}, {9051, 900},  {9052, 850},
                  {9053, 950}, {1363, 1100}, {8107, 300}, {8108, 350}, {8109, 450},
                  {8110, 500}, {9054, 11121}, {9076, 1150}};
        // Dialogs 134 and 135 share some topics although their controls differ: 8100 there and
        // 8200 here both lead to 100. Changing a topic number in the help file can thus affect
        // more than one table.
        t[135] = {{8200, 100}, {8201, 150}, {8202, 200}, {8203, 550},  {8204, 600},
                  {8207, 650}, {8208, 700},  {8205, 750}, {8206, 800}, {9054, 11121},
                  {9076, 1150}, {1050, 4700}, {1051, 4700}, {1395, 4700}};
        t[157] = {{1042, 15701}, {1121, 15702}};
        // The test-series dialogs (colour, quality), the image history, the
        // HTML save extras, the preview's toolbar and the web-address dialogs.
        t[108] = {{1, 10801}, {2, 10802}, {5, 10803}, {3, 10803}, {6, 10804}, {4, 10804}};
        // Buttons 1 to 6 have pairs of their own here and in dialog 108, and a pair goes before
        // the general answer 1 that such low ids get otherwise.
        t[148] = {{1, 14801}, {2, 14802}, {5, 14803}, {3, 14803}, {6, 14804}, {4, 14804}};
        t[167] = {{1052, 16701}, {1053, 16701}, {1054, 16701}, {9421, 16702}, {9424, 16702},
                  {9427, 16702}, {9430, 16702}, {9422, 16703}, {9425, 16703}, {9428, 16703},
                  {9431, 16703}, {9521, 16704}, {9522, 16704}, {9523, 16704}};
        t[224] = {{1399, 22401}, {1398, 22401}, {1396, 22402}, {1007, 22403}, {1269, 22403},
                  {1008, 22404}, {1270, 22404}};
        t[259] = {{32922, 25901}, {32923, 25902}, {1008, 25903}, {1009, 25904}, {1010, 25905},
                  {1, 25906},     {2, 25907}};
        t[275] = {{1004, 27501}, {1005, 27502}};
        t[277] = {{1387, 27701}, {1000, 27702}, {1423, 27703}, {1427, 27704}, {1424, 27704},
                  {1428, 27705}, {1425, 27705}, {1388, 27706}, {1389, 27707}, {1390, 27707}};
        return t;
    }();
    return tables;
}

namespace {

bool IsIconButton(const QWidget* w) {
    return qlm::GetWindowUserData(w) == kIconButtonMark;
}

void SwitchChildren(QWidget* parent, BOOL enable) {
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // A dialog or pop-up owned by the parent is also among its children but is a window in its
        // own right. It is skipped together with everything inside it.
        if (!child || child->isWindow())
            continue;
        // Only the enabled state changes here; unlike EnableControl, this never shows or hides
        // anything.
        if (auto* button = qobject_cast<CIconButton*>(child))
            button->Enable(enable);
        else
            child->setEnabled(enable != 0);
        // The descent is needed although Qt greys the children of a disabled widget by itself.
        // Each descendant is switched explicitly, so enabling only the parent later does not bring
        // back those disabled here; the same walk has to be made with enable set. That walk also
        // enables controls that were disabled on their own before.
        SwitchChildren(child, enable);
    }
}

// The control a widget belongs to: the nearest window with a control id (the
// editor inside a spin or combo box has none).
QWidget* ControlOf(QWidget* widget, QWidget* dialog) {
    // The walk stops below the dialog, so the dialog's own id is never taken for a control's. An
    // id of 0 counts as none. When no ancestor has an id the widget itself comes back, and a null
    // widget gives null.
    for (QWidget* w = widget; w && w != dialog; w = w->parentWidget())
        if (qlm::GetDlgCtrlID(w))
            return w;
    return widget;
}

// Watches one dialog and remembers the dialog id its help table is filed under. The filter sits on
// the dialog alone; key presses and context-menu requests of the controls arrive because Qt passes
// them up to the parent when a control does not accept them. A control that uses F1 itself
// therefore keeps it.
class ContextHelpFilter final : public QObject {
public:
    ContextHelpFilter(QObject* parent, UINT dialogId) : QObject(parent), m_dialogId(dialogId) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QWidget*>(watched);
        if (!dialog)
            return false;
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            // The key event does not say which control it came from, so the focus is asked. If the
            // focus lies outside this dialog, or on the dialog itself, the dialog stands for the
            // control.
            QWidget* control = QApplication::focusWidget();
            if (!control || !dialog->isAncestorOf(control))
                control = dialog;
            // The answer for WM_HELP is 0 whether or not a topic was found, so F1 is consumed here
            // in both cases. Only dialog id 0 gives -1 and lets the key travel on.
            return HandleContextHelp(m_dialogId, WM_HELP, ControlOf(control, dialog)) >= 0;
        }
        if (event->type() == QEvent::ContextMenu) {
            // The position is relative to the dialog, which is what childAt expects. Over an empty
            // area childAt gives null, and the dialog is used instead.
            const QPoint at = static_cast<QContextMenuEvent*>(event)->pos();
            QWidget* control = dialog->childAt(at);
            return HandleContextHelp(m_dialogId, WM_CONTEXTMENU,
                                     control ? ControlOf(control, dialog) : dialog) >= 0;
        }
        return false;
    }

private:
    UINT m_dialogId;
};

} // namespace

BOOL WaitPumpingMessages(DWORD milliseconds) {
    // Without an application object no event loop can run, so the thread just sleeps the whole
    // time and the wait counts as completed.
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return TRUE;
    }
    // The local loop ends early only when the application quits: quitting
    // ends every running loop, so the outer one ends as well.
    QEventLoop loop;
    // Tells the two ways out of the loop apart: only the timer sets it, so it is still false when
    // the loop was ended by the application quitting.
    bool elapsed = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        elapsed = true;
        loop.quit();
    });
    // The timer takes a signed int while the wait is unsigned, so anything above 2147483647 is cut
    // to that; a plain cast would turn it negative.
    timer.start(int(std::min<DWORD>(milliseconds, DWORD(INT32_MAX))));
    // Any handler can run during this call, including ones that close windows or start the
    // caller's command again. Callers have to expect changed state afterwards and should stop
    // their work on FALSE.
    loop.exec();
    return elapsed ? TRUE : FALSE;
}

int EnableControl(QWidget* control, BOOL enable, BOOL hideWhenDisabled) {
    if (!control)
        return 0;
    // A window carrying the icon-button mark is never given setEnabled here; its state goes
    // through CIconButton::Enable, which takes the BOOL as it is.
    if (IsIconButton(control)) {
        if (auto* button = qobject_cast<CIconButton*>(control))
            button->Enable(enable);
    } else {
        control->setEnabled(enable != 0);
    }
    // Read before show or hide changes it. isHidden looks at the control's own state, so a control
    // on a dialog that is not on the screen yet still counts as visible, where isVisible would say
    // no.
    const int wasVisible = control->isHidden() ? 0 : 1;
    if (enable) {
        control->show();
        return wasVisible;
    }
    if (hideWhenDisabled) {
        control->hide();
        return wasVisible;
    }
    // Disabled but left in place: the result is 0 even for a visible control, so it cannot be used
    // to learn the visibility in this case.
    return 0;
}

int EnableChildWindows(QWidget* parent, BOOL enable) {
    // The parent keeps its own enabled state; only what lies inside it is switched.
    if (parent)
        SwitchChildren(parent, enable);
    return 0;
}

int GetComboSelection(QComboBox* combo, BOOL selectFirst) {
    if (!combo)
        return -1;
    const int current = combo->currentIndex();
    if (current < 0) {
        if (!selectFirst || combo->count() == 0)
            return -1;
        // This changes the selection, so handlers connected to the combo box's index signals run
        // before the function returns.
        combo->setCurrentIndex(0);
        return 0;
    }
    // The index was read before the list is closed and is set again afterwards, so the value
    // returned and the selection shown agree even if closing the list disturbs it. Setting an
    // unchanged index sends no signal.
    if (combo->view() && combo->view()->isVisible()) {
        combo->hidePopup();
        combo->setCurrentIndex(current);
    }
    return current;
}

void LimitToWorkArea(QWidget* window, int* cx, int* cy) {
    if (!window)
        return;
    // The frame size includes the title bar and borders, so cx and cy are fitted as outer sizes.
    const QSize frame = window->frameGeometry().size();
    const SIZE current{frame.width(), frame.height()};
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // With no screen at all the size calculation is still made, with null in place of the work
    // area. The SIZE arguments select the other overload, so this is not a recursion.
    if (!screen)
        return LimitToWorkArea(current, nullptr, cx, cy);
    // The available geometry leaves out task bars and docks, unlike the full screen geometry. Only
    // its size is used, not its position.
    const QSize area = screen->availableGeometry().size();
    const SIZE workArea{area.width(), area.height()};
    LimitToWorkArea(current, &workArea, cx, cy);
}

void FillChecker(QPainter& painter, int ax, int ay, int left, int top, int right, int bottom,
                 COLORREF colour1, COLORREF colour2, int cellWidth, int cellHeight) {
    // Wraps the painter so that the shared checkerboard routine can draw through it. The wrapper's
    // type selects that overload and must stay different from QPainter, or the call would come
    // back here.
    qlm::PainterFillTarget target(painter);
    FillChecker(target, ax, ay, left, top, right, bottom, colour1, colour2, cellWidth, cellHeight);
}

int GetContextHelpTable(UINT dialogId, UINT controlId, HelpPair* table) {
    const auto& tables = ContextHelpTables();
    const auto it = tables.find(dialogId);
    // The caller's table is not touched on this path, so it needs contents of its own beforehand;
    // HandleContextHelp zeroes its array for that.
    if (it == tables.end())
        return 0;
    const std::vector<HelpPair>& pairs = it->second;
    // One place is kept for the closing pair, so at most 149 pairs are used. The lookup below gets
    // the same count and therefore never reports a topic whose pair was left out of the copy.
    const int count = std::min<int>(int(pairs.size()), kHelpTableRoom - 1);
    if (table) {
        std::copy_n(pairs.begin(), count, table);
        table[count] = {0, 0};
    }
    return LookupPairValue(int(controlId), pairs.data(), count);
}

int HandleContextHelp(UINT dialogId, UINT message, QWidget* control) {
    if (dialogId == 0)
        return -1;
    // Each message settles both the viewer command and the answer. The answer does not depend on
    // whether a topic exists, so callers learn that the message was handled, not that help
    // appeared.
    UINT command = 0;
    int answer = -1;
    if (message == WM_HELP)
        command = HELP_WM_HELP, answer = 0;
    else if (message == WM_CONTEXTMENU)
        command = HELP_CONTEXTMENU, answer = 1;
    else
        return -1;
    HelpPair table[kHelpTableRoom] = {};
    // The topic found only decides whether the viewer is asked; the viewer receives the table,
    // ending in its zero pair, as the data. The table is a local array, so its address is good
    // only for the duration of this call.
    if (control && GetContextHelpTable(dialogId, UINT(qlm::GetDlgCtrlID(control)), table))
        qlm::WinHelp(qlm::HwndFromWidget(control), ContextHelpFilePath, command,
                     reinterpret_cast<std::uintptr_t>(table));
    return answer;
}

void InstallContextHelp(QWidget* dialog, UINT dialogId) {
    // The dialog is the filter's parent and deletes it. A second call adds a second filter, and Qt
    // asks the one installed last first, so a dialog should be given its id once.
    if (dialog)
        dialog->installEventFilter(new ContextHelpFilter(dialog, dialogId));
}
