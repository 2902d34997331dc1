// How the main program was started: one process-wide word that the
// command-line parser writes and every part of the program reads.
#pragma once

// 0 plain start, 1 automatic batch ("aba"), 2 batch ("ba"), 4 shell context
// menu ("cm"), 8 image-browser extension ("fs"), 16 editor plug-in batch
// ("qpib"), 32 automatic URL batch ("uaba"), 64 URL batch ("uba"), 256
// web-page editor ("fp"), 4096 editor plug-in ("qpi"), 8192 filter plug-in
// ("aps").
extern int LaunchMode;

inline constexpr int kLaunchPlain = 0;
inline constexpr int kLaunchAutoBatch = 1;
inline constexpr int kLaunchBatch = 2;
inline constexpr int kLaunchContextMenu = 4;
inline constexpr int kLaunchImageBrowser = 8;
inline constexpr int kLaunchPluginBatch = 16;
inline constexpr int kLaunchAutoUrlBatch = 32;
inline constexpr int kLaunchUrlBatch = 64;
inline constexpr int kLaunchWebEditor = 256;
inline constexpr int kLaunchPlugin = 4096;
inline constexpr int kLaunchFilterPlugin = 8192;
