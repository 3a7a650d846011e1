/*
 * Runs one command-line job from arguments to exit code. The arguments are read in a single pass,
 * then classifyInputs decides between unpacking, packing and refusal, and the job step fills a
 * JobResult that becomes the last line of output. Every return from runCommandLine goes through
 * finishConsole, which may hold the console open for a key press.
 */
#include "app/command_line.h"

#include "app/help_text.h"
#include "app/job_result.h"
#include "app/lower_case.h"
#include "app/pack_steps.h"
#include "app/path_tools.h"
#include "app/unpack_steps.h"
#include "estimate/estimate.h"

#include <cstdint>
#include <cstdio>

namespace dova {

namespace {

std::wstring formatPercent(const JobResult& result)
{
    // An empty input counts as 100 to avoid dividing by zero; 2,000,000 bytes in and 500,000 out
    // give "25".
    double percent = result.bytesIn == 0
                         ? 100.0
                         : static_cast<double>(result.bytesOut) * 100.0 / static_cast<double>(result.bytesIn);
    wchar_t buffer[64];
    std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%.0f", percent);
    return buffer;
}

std::wstring summaryLine(const JobResult& result, bool pack)
{
    if (pack) {
        return L"Packed " + std::to_wstring(result.files) + L" files: " + formatMegabytes(result.bytesIn) +
               L" MB -> " + formatMegabytes(result.bytesOut) + L" MB (" + formatPercent(result) + L"%) in " +
               formatSeconds(result.seconds) + L" s. Verified: identical.";
    }
    return L"Unpacked " + std::to_wstring(result.files) + L" files (" + formatMegabytes(result.bytesIn) +
           L" MB) to \"" + result.folder + L"\" in " + formatSeconds(result.seconds) + L" s. Verified: identical.";
}

} // namespace

void printHelp(ConsoleLog& log)
{
    for (const std::wstring& line : helpLines()) {
        log.writeLine(line);
    }
}

int runCommandLine(const std::vector<std::wstring>& arguments, ConsoleLog& log)
{
    PackMode mode = PackMode::Normal;
    bool estimateOnly = false;
    bool outGiven = false;
    std::wstring outFolder;
    std::vector<std::wstring> inputs;

    // Options and paths may come in any order, and the last of --normal and --best wins. Help or a
    // bad option ends the run at once, before any work, even when paths came earlier.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        std::wstring lower = toLowerCopy(argument);
        if (lower == L"--out") {
            // The folder is the next argument, whatever it looks like; the loop skips it by
            // advancing i.
            if (i + 1 >= arguments.size()) {
                log.writeLine(L"--out needs a folder.");
                return finishConsole(log, 1);
            }
            // cmd hands "C:\dest\" over as C:\dest" - the same repair as for inputs.
            outFolder = stripTrailingQuotes(arguments[++i]);
            // Kept apart from outFolder, so that an empty folder argument still counts as given.
            outGiven = true;
        } else if (lower == L"--progress") {
            log.setMachineProgress(true);
        } else if (lower == L"--normal") {
            mode = PackMode::Normal;
        } else if (lower == L"--best") {
            mode = PackMode::Best;
        } else if (lower == L"--estimate") {
            estimateOnly = true;
        } else if (lower == L"--help" || lower == L"-h" || argument == L"/?") {
            printHelp(log);
            return finishConsole(log, 0);
        } else if (argument.size() >= 2 && argument.compare(0, 2, L"--") == 0) {
            log.writeLine(L"Unknown option: " + argument);
            printHelp(log);
            return finishConsole(log, 1);
        } else {
            inputs.push_back(normalizeInputPath(argument));
        }
    }

    if (inputs.empty()) {
        printHelp(log);
        return finishConsole(log, 0);
    }
    std::wstring message;
    int kind = classifyInputs(inputs, message);
    // 0 is an archive to unpack, 1 is something to pack, 2 is a refusal explained by message.
    if (kind == 2) {
        log.writeRaw(message + L"\n");
        return finishConsole(log, 1);
    }
    auto stop = [&log] { return log.cancelled(); };
    // An estimate ends the run in this block, so --out and the mode have no effect on it.
    if (estimateOnly) {
        if (kind == 0) {
            log.writeLine(L"--estimate is for files or folders to pack, not for a .rkarc.");
            return finishConsole(log, 1);
        }
        EstimateResult estimate = makeEstimate(inputs, stop);
        log.writeLine(formatEstimate(estimate));
        return finishConsole(log, estimate.ok ? 0 : 1);
    }

    AnnounceCallback announce = [&log](const std::wstring& line) { log.writeLine(line); };
    JobResult result;
    bool pack = kind == 1;
    if (outGiven) {
        if (pack) {
            log.writeLine(L"--out is for unpacking a .rkarc (a pack writes its archive next to the input).");
            return finishConsole(log, 1);
        }
        unpackExactly(result, inputs.front(), outFolder, log, announce);
    } else if (pack) {
        EstimateResult estimate = makeEstimate(inputs, stop);
        // A failed estimate only drops this line; the pack goes ahead.
        if (estimate.ok) {
            log.writeLine(L"Estimate (on this PC): " + formatModeLine(estimate, mode));
        }
        packNextToInputs(result, inputs, mode, log, announce);
    } else {
        unpackNextToArchive(result, inputs.front(), log, announce);
    }

    log.clearProgressLine();
    if (result.ok) {
        // Only a success gets the closing 1000 line, so a script can tell it from a failure.
        log.finishProgress();
        log.writeLine(summaryLine(result, pack));
        return finishConsole(log, 0);
    }
    log.writeLine(L"FAILED: " + result.error);
    return finishConsole(log, 1);
}

} // namespace dova
