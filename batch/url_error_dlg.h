// Dialog 299: the error met while one image of a web page was downloaded;
// Enter goes on with the next image, "退出" or Escape stops.
#pragma once

#include "wintypes.h"

#include <QDialog>

#include <string>

class CUrlErrorDlg : public QDialog {
public:
    explicit CUrlErrorDlg(QWidget* parent);
    // Set before DoModal: the error's text and the item being processed.
    std::string m_error;
    std::string m_item;
    // IDOK: go on with the next image; IDCANCEL: stop.
    int DoModal();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
