// The Organize Favorites dialog: the favourite folders added, removed,
// renamed and reordered, stored on OK only.
#pragma once

#include "favorites.h"
#include "image_list.h"

#include <QDialog>

#include <array>
#include <vector>

class CIconButton;
class QLineEdit;
class QListWidget;
class QPushButton;

class COrganizeFavoritesDlg : public QDialog {
public:
    explicit COrganizeFavoritesDlg(QWidget* parent = nullptr);

    // IDOK after the favourites were saved, IDCANCEL when nothing changed.
    int DoModal();

    void OnAdd();
    void OnRemove();
    void OnRename();
    void OnUp();
    void OnDown();
    void OnToTop();
    void OnToBottom();
    void OnHelp();
    // OK: the listed favourites saved in list order.
    void OnOK();
    void OnCancel();

    QListWidget* List() const { return m_list; }
    std::vector<FavoriteItem> Items() const;

protected:
    bool event(QEvent* event) override;
    void reject() override;

private:
    void MoveTo(int to);
    void OnSelChange();
    void UpdateButtons();

    QLineEdit* m_folder;
    QListWidget* m_list;
    // Up, down, to top, to bottom.
    std::array<CIconButton*, 4> m_moves{};
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_rename;
    CImageList m_images[kSharedImageListCount];
    bool m_ended = false;
};
