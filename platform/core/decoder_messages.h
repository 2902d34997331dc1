// What the image decoders behind Qt's readers say (libtiff through Qt's TIFF
// reader, libpng's warnings, a plug-in's complaints) is no output of this
// program. While a DecoderMessages lives on a thread, every Qt message and
// every libtiff complaint of that thread is kept by it instead of printed;
// those of other threads pass on as before. A reader that fails makes the last one the system cause
// of the failure it records.
#pragma once

#include <string>
#include <utility>

namespace qlm {

class DecoderMessages {
public:
    DecoderMessages();
    ~DecoderMessages();
    DecoderMessages(const DecoderMessages&) = delete;
    DecoderMessages& operator=(const DecoderMessages&) = delete;

    // The last message kept; "" when none.
    const std::string& Last() const { return m_last; }
    // Records the last message, when there is one, as the thread's system
    // cause of the failure (c32GetDLLErrInfo().cause).
    void RecordAsCause() const;
    // Keeps a message (the message handler's).
    void Keep(std::string text) { m_last = std::move(text); }

private:
    DecoderMessages* m_outer;
    std::string m_last;
};

} // namespace qlm

// The thread's error information gets the text as the system cause of the
// failure, as c32SetDLLErrCause does for an errno value; "" clears it.
void c32SetDLLErrCauseText(const std::string& cause);
