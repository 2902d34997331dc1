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
// type, empty, too long for the list or without a folder are skipped, so
// the result may hold fewer than "Number" items; none when the key or a
// positive "Number" is missing.
std::vector<FavoriteItem> LoadFavorites();
