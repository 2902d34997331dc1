// The favourite folders the user can jump to and save into: a numbered list
// under "Favorite" of the product key in the current user's hive, each value
// a multi-string of the display name and the folder.
#pragma once

#include <string>
#include <vector>

struct FavoriteItem {
    std::string name;   // what the favourites box shows
    std::string folder; // the folder path
};

// The stored favourites in their order. Values that are missing, of another
// type, empty, too long for the list, without a folder or with a relative one
// are skipped, so the result may hold fewer than "Number" items; none when
// the key or a positive "Number" is missing.
std::vector<FavoriteItem> LoadFavorites();

// Writes the items as the favourites, in order: "Number" and "Folder1" to
// "Folder<n>"; the values beyond n of the former count are deleted. Nothing
// is written when the key cannot be created.
void SaveFavorites(const std::vector<FavoriteItem>& items);

// Whether LoadFavorites would read the item back: a name of at most 254 and a
// whole folder path of at most 259 characters, both fitting one stored value.
bool IsStorableFavorite(const FavoriteItem& item);
