/*
 * Makes output settings follow a recorded source format. ApplyKeepOptions and ApplyDefaultPresets
 * both ask GetStrategy for the object that matches m_format and hand the settings on to it. The
 * default-preset calls of the three strategies meet again in LoadDefaultPresets and differ only in
 * the format number they pass.
 */
#include "original_format.h"

#include "prefer_settings.h"
#include "preset_manager.h"

namespace {

// Format, then the three presets of the preferences with the ids the preset
// tables actually give.
BOOL LoadDefaultPresets(OutputFormatSettings* settings, int format) {
    CPresetManager* presets = GetPresetManager();
    if (!presets)
        return FALSE;
    // Nothing is written before the manager is known to exist, so a FALSE answer leaves the
    // settings as they were. The three blocks are filled whichever format is passed: a GIF source
    // also gets the JPEG and PNG defaults.
    settings->format = format;
    settings->jpegPresetId =
        presets->GetJpegOptions(int(PreferSettings.defaultJpegPreset), &settings->jpegOptions);
    settings->gifPresetId =
        presets->GetGifOptions(int(PreferSettings.defaultGifPreset), &settings->gifOptions);
    settings->pngPresetId =
        presets->GetPngOptions(int(PreferSettings.defaultPngPreset), &settings->pngOptions);
    return TRUE;
}

} // namespace

COriginalFormat::COriginalFormat() = default;

const COriginalFormat::Strategy* COriginalFormat::GetStrategy() const {
    // The pointer returned aims at a member of this object, so it must not be kept longer than the
    // object lives.
    switch (m_format) {
    case kJpeg:
        return &m_jpeg;
    case kGif:
        return &m_gif;
    case kPng:
        return &m_png;
    default:
        return nullptr;
    }
}

BOOL COriginalFormat::ApplyKeepOptions(OutputFormatSettings* settings) const {
    const Strategy* strategy = GetStrategy();
    return strategy ? strategy->KeepOptions(settings) : TRUE;
}

BOOL COriginalFormat::ApplyDefaultPresets(OutputFormatSettings* settings) const {
    const Strategy* strategy = GetStrategy();
    return strategy ? strategy->DefaultPresets(settings) : TRUE;
}

BOOL COriginalFormat::JpegStrategy::KeepOptions(OutputFormatSettings* settings) const {
    settings->format = kJpeg;
    const CPresetManager* presets = GetPresetManager();
    // The id is looked up from the option block already in the settings, so that block must be
    // filled in before this call.
    settings->jpegPresetId = presets ? presets->FindJpegPreset(settings->jpegOptions) : 0;
    return TRUE;
}

BOOL COriginalFormat::JpegStrategy::DefaultPresets(OutputFormatSettings* settings) const {
    return LoadDefaultPresets(settings, kJpeg);
}

BOOL COriginalFormat::GifStrategy::KeepOptions(OutputFormatSettings* settings) const {
    settings->format = kGif;
    return TRUE;
}

BOOL COriginalFormat::GifStrategy::DefaultPresets(OutputFormatSettings* settings) const {
    return LoadDefaultPresets(settings, kGif);
}

BOOL COriginalFormat::PngStrategy::KeepOptions(OutputFormatSettings* settings) const {
    settings->format = kPng;
    settings->pngOptions.kind = BYTE(m_kind);
    return TRUE;
}

BOOL COriginalFormat::PngStrategy::DefaultPresets(OutputFormatSettings* settings) const {
    return LoadDefaultPresets(settings, kPng);
}
