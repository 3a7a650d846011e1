/*
 * Runs the pack estimate on a worker thread and shows its text only while it is still wanted.
 * startEstimate cancels and joins an earlier worker first, so two never run together. The worker
 * changes no control: it posts its text with the generation it was started under, and onEstimate
 * drops a text whose generation or window state no longer fits.
 */
#include "app/estimate_seam.h"
#include "app/window_texts.h"
#include "app/window_win32.h"

namespace dova {

namespace {

void estimateThreadBody(HWND window, std::vector<std::wstring> inputs, std::shared_ptr<std::atomic<bool>> stop,
                        std::uint32_t generation)
{
    std::function<bool()> stopped = [stop] { return stop->load(); };
    EstimateResult estimate = runEstimate(inputs, stopped);
    if (stop->load()) {
        return;
    }
    postOwned(window, WM_APP_ESTIMATE, generation, std::make_unique<std::wstring>(estimateText(estimate)));
}

} // namespace

void startEstimate(const std::vector<std::wstring>& inputs)
{
    GuiState& g = gui();
    cancelEstimate();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    g.estimateCancel = flag;
    std::uint32_t generation = g.estimateGeneration;
    setText(IdResult, kEstimateWorkingText);
    hideOpenFolder();
    try {
        g.estimateThread = std::thread(estimateThreadBody, g.window, inputs, flag, generation);
    } catch (...) {
        setText(IdResult, L"");
        hideOpenFolder();
    }
}

// The flag must be raised before the join, or the caller would wait for the whole estimate. It
// cannot recall a text already posted; the higher generation makes onEstimate drop that one.
void cancelEstimate()
{
    GuiState& g = gui();
    if (g.estimateCancel) {
        g.estimateCancel->exchange(true);
        g.estimateCancel.reset();
    }
    ++g.estimateGeneration;
    if (g.estimateThread.joinable()) {
        g.estimateThread.join();
    }
}

void onEstimate(std::uint32_t generation, const std::wstring& text)
{
    GuiState& g = gui();
    if (generation != g.estimateGeneration || g.uiState != UiState::ReadyToPack) {
        return;
    }
    setText(IdResult, text);
    hideOpenFolder();
}

} // namespace dova
