// The format the document image's file came from. When a cell's output
// settings are set up, it makes their output format follow that format:
// either keeping the option blocks (and finding the matching preset) or
// taking the default presets of the preferences.
#pragma once

#include "output_format_settings.h"
#include "wintypes.h"

class COriginalFormat {
public:
    // What a recorded format does to the settings.
    class Strategy {
    public:
        virtual ~Strategy() = default;
        virtual BOOL KeepOptions(OutputFormatSettings* settings) const = 0;
        virtual BOOL DefaultPresets(OutputFormatSettings* settings) const = 0;
    };

    static constexpr int kNone = -1;
    static constexpr int kJpeg = 0;
    static constexpr int kGif = 1;
    static constexpr int kPng = 2;

    COriginalFormat();
    COriginalFormat(const COriginalFormat& other) : COriginalFormat() { Assign(other); }
    COriginalFormat& operator=(const COriginalFormat& other) {
        Assign(other);
        return *this;
    }

    void Reset() { m_format = kNone; }
    BOOL IsUnset() const { return m_format < kJpeg || m_format > kPng; }
    int GetFormat() const { return m_format; }
    int GetPngKind() const { return m_png.m_kind; }
    // The strategy of the recorded format; null when unset.
    const Strategy* GetStrategy() const;

    void SetJpeg() { m_format = kJpeg; }
    void SetGif() { m_format = kGif; }
    // kind: 0 true colour, 1 indexed, 2 grey.
    void SetPng(int kind) {
        m_format = kPng;
        m_png.m_kind = kind;
    }
    void Assign(const COriginalFormat& other) {
        m_format = other.m_format;
        m_png.m_kind = other.m_png.m_kind;
    }

    // TRUE and nothing done when unset; else the strategy's keep-options:
    // the output format becomes the recorded one; JPEG also takes the id of
    // the preset matching its block (0 none), PNG its recorded kind.
    BOOL ApplyKeepOptions(OutputFormatSettings* settings) const;
    // TRUE and nothing done when unset; else the recorded output format and
    // the three presets and blocks of the preferences' default ids (an
    // unknown id falls back to the most recent preset). FALSE, nothing
    // changed, when the program has no preset manager.
    BOOL ApplyDefaultPresets(OutputFormatSettings* settings) const;

private:
    class JpegStrategy final : public Strategy {
    public:
        BOOL KeepOptions(OutputFormatSettings* settings) const override;
        BOOL DefaultPresets(OutputFormatSettings* settings) const override;
    };
    class PngStrategy final : public Strategy {
    public:
        BOOL KeepOptions(OutputFormatSettings* settings) const override;
        BOOL DefaultPresets(OutputFormatSettings* settings) const override;
        int m_kind = 0;
    };
    class GifStrategy final : public Strategy {
    public:
        BOOL KeepOptions(OutputFormatSettings* settings) const override;
        BOOL DefaultPresets(OutputFormatSettings* settings) const override;
    };

    int m_format = kNone;
    JpegStrategy m_jpeg;
    PngStrategy m_png;
    GifStrategy m_gif;
};
