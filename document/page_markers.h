// The fixed pieces of a written page: the marker comments that let a later
// update find the generated blocks again, the sound lines, the transparent
// spacer image and the name key that prefixes image, map and sound names.
#pragma once

#include <array>
#include <string>

namespace qlm {

// The markers; "%s" stands for the table key.
inline constexpr const char* kTableStartMarker =
    "<! TableStart -- Quenra Lumivo Pro 3.0 -- Key=%s>";
inline constexpr const char* kTableEndMarker = "<! TableEnd -- Quenra Lumivo Pro 3.0 -- Key=%s>";
inline constexpr const char* kScriptStartMarker = "<! Java Start -- Quenra Lumivo Pro 3.0 -->";
inline constexpr const char* kScriptEndMarker = "<! Java End -- Quenra Lumivo Pro 3.0 -->";
inline constexpr const char* kVariablesStartMarker =
    "<! Java Variable Start *** ONLY 1 copie needed in a HTML file *** LMP3>";
inline constexpr const char* kVariablesEndMarker =
    "<! Java Variable End *** ONLY 1 copie needed in a HTML file *** LMP3>";
inline constexpr const char* kAudioStartMarker =
    "// AudioStart -- Quenra Lumivo Pro 3.0 -- Key=%s/";
inline constexpr const char* kAudioEndMarker = "// AudioEnd -- Quenra Lumivo Pro 3.0 -- Key=%s/";

// A marker with its "%s" replaced by the key as it is (a "%" in the key is
// not a format).
std::string FormatMarker(const char* marker, const std::string& key);
// A marker's text up to the product name (everything before " 3.0"): what
// the page update looks for, so pages of other versions match too.
std::string MarkerPrefix(const char* marker);
std::string TableStartMarker(const std::string& key);
std::string TableEndMarker(const std::string& key);
std::string AudioStartMarker(const std::string& key);
std::string AudioEndMarker(const std::string& key);

// The sound element of the page head and its script form.
inline constexpr const char* kBgSoundLine = "<bgsound id='JSSound' src=''>";
inline constexpr const char* kBgSoundScript = "document.write(\"<bgsound id='JSSound' src=''>\");";
// The sound block (EMBED and NOEMBED lines): empty until a build with
// sounds fills it; every build empties it first. UI thread only.
std::string& PageSoundBlock();

// The spacer image: a 1 x 1 GIF89a whose one pixel is transparent.
inline constexpr const char* kShimGifName = "lmp-shim.gif";
inline constexpr std::array<unsigned char, 43> kShimGif = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61,                         // GIF89a
    0x01, 0x00, 0x01, 0x00,                                     // 1 x 1
    0x90, 0x01, 0x00,                                           // table of 2, background 1
    0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,                         // black, white
    0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x01, 0x00,             // transparent index 1
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, // image 1 x 1 at 0,0
    0x02, 0x02, 0x4C, 0x01, 0x00,                               // LZW data
    0x3B,                                                       // trailer
};

// Writes the spacer image at path, replacing a file of that name only once
// the new one is complete. false when it could not be written: a page must
// not refer to a spacer that is not there.
bool WriteShimGif(const std::string& path);

// The table key made safe for script and map names: "QN" in front of a
// leading digit, upper-cased, and every byte that is not 0-9 or A-Z an "_".
// Bytes are those of the key's GB18030 form, so a Chinese character gives
// two underscores.
std::string MakeNameKey(const std::string& tableKey);

} // namespace qlm
