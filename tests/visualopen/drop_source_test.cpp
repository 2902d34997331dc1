/*
 * Drives one heap-allocated drop source by hand through its COM interface and checks the answers,
 * the reference counts and the debug text together. A sink collects the debug output from before
 * construction until the last release, so the final comparison fixes the order of the calls as
 * well as their number. Successful interface queries add an AddRef trace of their own, while the
 * refused one leaves only its QueryInterface line.
 */
#include "drop_source.h"

#include "debug_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qlm::vo::CDropSource;

TEST(DropSource, AnswersTracesEachCallAndGoesWithItsLastReference) {
    std::vector<std::string> traces;
    const qlm::DebugOutputSink previous =
        qlm::SetDebugOutputSink([&](const std::string& text) { traces.push_back(text); });
    auto* source = new CDropSource;

    void* object = nullptr;
    EXPECT_EQ(source->QueryInterface(IID_IDropSource, &object), S_OK);
    EXPECT_EQ(object, static_cast<IDropSource*>(source));
    EXPECT_EQ(source->QueryInterface(IID_IUnknown, &object), S_OK);
    // The pointer still holds the result of the previous query, so the null check proves that a
    // refusal clears it.
    EXPECT_EQ(source->QueryInterface(IID_IDataObject, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    const struct {
        BOOL escape;
        DWORD keys;
        HRESULT answer;
    } cases[] = {
        {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL}, {FALSE, 0, DRAGDROP_S_DROP},
        {FALSE, MK_LBUTTON, S_OK},             {FALSE, MK_RBUTTON, S_OK},
    };
    for (const auto& c : cases) EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.answer);
    EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);

    // Created with one reference, two more from the queries.
    EXPECT_EQ(source->AddRef(), 4u);
    // The source must not be touched after this loop, because the release that returns 0 gives up
    // its last reference.
    for (ULONG left : {3u, 2u, 1u, 0u}) EXPECT_EQ(source->Release(), left);
    qlm::SetDebugOutputSink(previous);

    const std::vector<std::string> expected = {
        "CDropSource::QueryInterface\r\n", "CDropSource::AddRef\r\n",
        "CDropSource::QueryInterface\r\n", "CDropSource::AddRef\r\n",
        "CDropSource::QueryInterface\r\n", "CDropSource::QueryContinueDrag\r\n",
        "CDropSource::QueryContinueDrag\r\n", "CDropSource::QueryContinueDrag\r\n",
        "CDropSource::QueryContinueDrag\r\n", "CDropSource::GiveFeedback\r\n",
        "CDropSource::AddRef\r\n", "CDropSource::Release\r\n",
        "CDropSource::Release\r\n", "CDropSource::Release\r\n",
        "CDropSource::Release\r\n",
    };
    EXPECT_EQ(traces, expected);
}

} // namespace
