/*
 * Shows the progress of a batch and answers the engine's questions. Attach makes the engine call
 * OnEvent, which tracks the books under way in running and passes each ended one to EndBook for
 * its count, report record and final line. On a terminal, Redraw replaces a block of live lines at
 * the bottom, and final lines pass through pendingLines to land above it; elsewhere plain lines
 * are printed. The mutex guards this state between the callbacks and the ticker thread, and
 * PrintFinal, Redraw and ClearLiveLines expect their caller to hold it.
 */
#include "cli/ConsoleReporter.h"

#include "cli/Console.h"
#include "base/PathUtils.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cerrno>


namespace {

constexpr int kBarWidth = 24;
constexpr int kAnswerPollMs = 100;
constexpr int kDefaultWidth = 80;
constexpr int kShortestName = 12;
constexpr auto kTickStep = std::chrono::seconds(1);

std::string Bar(int32_t percent)
{
    // Whole-number division rounds down: 50% fills 50 * 24 / 100 = 12 places and 99% fills 23, so
    // the bar is full only at 100%.
    const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
    return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
           std::to_string(std::clamp(percent, 0, 100)) + "%";
}

// At most the given number of characters (UTF-8 code points), "..." marking a cut.
std::string Shortened(const std::string& text, int characters)
{
    int seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A byte of the form 10xxxxxx continues a character and is not counted, so a cut never
        // falls inside one.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        // With room for 12, the scan halts at the 10th character and counts what is left from
        // there. Up to 3 means the text fits whole; a text of 13 has 4 left and becomes 9
        // characters and "...".
        if (++seen > characters - 3) {
            std::size_t rest = at;
            int left = 0;
            for (std::size_t k = at; k < text.size(); ++k)
                left += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
            return left <= 3 ? text : text.substr(0, rest) + "...";
        }
    }
    return text;
}

} // namespace

ConsoleReporter::ConsoleReporter(ZazoVaviEng& engine, ExistingPolicy policy, bool terminal, std::FILE* out,
                                 std::FILE* in)
    : engine(engine), policy(policy), terminal(terminal), out(out), in(in)
{
}

ConsoleReporter::~ConsoleReporter()
{
    // The thread uses this object, and destroying a std::thread that is still joinable would end
    // the program.
    StopTicking();
}

void ConsoleReporter::StartTicking()
{
    std::lock_guard guard(mutex);
    if (!terminal || ticking)
        return;
    ticking = true;
    ticker = std::thread([this] {
        std::unique_lock hold(mutex);
        while (ticking) {
            // The wait gives up the mutex, so events get through between ticks. The regular redraw
            // keeps the times in the live lines moving when no event comes. The predicate also
            // catches a stop set before the wait began.
            if (tickWake.wait_for(hold, kTickStep, [this] { return !ticking; }))
                break;
            if (!running.empty())
                Redraw();
        }
    });
}

void ConsoleReporter::StopTicking()
{
    {
        std::lock_guard guard(mutex);
        ticking = false;
    }
    tickWake.notify_all();
    // Joined without the mutex, which the ticker needs in order to wake and leave; holding it here
    // would deadlock. A second call finds nothing to join.
    if (ticker.joinable())
        ticker.join();
}

void ConsoleReporter::Attach()
{
    engine.callback = &ConsoleReporter::Callback;
    // The engine hands this pointer back with each event, so the reporter must stay alive, at the
    // same address, for as long as events can come.
    engine.callbackContext = reinterpret_cast<std::intptr_t>(this);
}

int32_t ConsoleReporter::Callback(std::intptr_t context, int32_t event, int32_t index, int32_t value)
{
    return reinterpret_cast<ConsoleReporter*>(context)->OnEvent(event, index, value);
}

int32_t ConsoleReporter::OnEvent(int32_t event, int32_t index, int32_t value)
{
    // A question a person must answer waits until the book's EPUB is whole,
    // so that no book holds its job slot while it waits.
    if (event == AskOverwrite && value == OverwriteAskOrLater && policy == ExistingPolicy::Ask && terminal && in)
        return OverwriteLater;
    if (event == AskOverwrite)
        return AnswerOverwrite(index);
    // A folder that refuses the EPUBs ends the batch; main prints the reason once.
    if (event == AskOutputFault)
        return OutputStop;
    if (event != ItemState)
        return 0;
    switch (value) {
    case Converting: {
        const std::string name = FileNamePart(engine.GetItem(index).sourcePath);
        std::lock_guard guard(mutex);
        // Assignment, not insertion: a book that starts converting again begins with a fresh clock
        // and no advances.
        running[index] = {name, 0, std::chrono::steady_clock::now()};
        if (terminal)
            Redraw();
        else
            std::fprintf(out, "%s: Converting...\n", EscapeControlCharacters(name).c_str());
        std::fflush(out);
        break;
    }
    case Processing: {
        std::lock_guard guard(mutex);
        const auto book = running.find(index);
        if (book != running.end())
            book->second.advances = std::min(book->second.advances + 1, ZazoVaviEng::kBookAdvances);
        if (terminal)
            Redraw();
        break;
    }
    case Finished:
    case Failed:
    case Stopped:
        EndBook(index);
        break;
    default:
        break;
    }
    return 0;
}

// The line and the report show how the engine says the book ended.
void ConsoleReporter::EndBook(int32_t index)
{
    const JobItem item = engine.GetItem(index);
    const std::string name = FileNamePart(item.sourcePath);
    std::lock_guard guard(mutex);
    // The record starts as a finished book; the cases below correct the status. textLost keeps its
    // default of -1 unless the book finished.
    BookReport record{item.sourcePath, item.destinationPath, "finished", item.reason, 0, item.facts.pages,
                      item.facts.contentsEntries, item.facts.language, item.facts.authors};
    const auto book = running.find(index);
    // A book that never began converting has no entry and keeps 0 seconds. The entry goes before
    // the final line is printed, so that the redraw no longer shows the book as live.
    if (book != running.end()) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - book->second.started;
        record.seconds = took.count();
        running.erase(book);
    }
    std::string line;
    switch (item.outcome) {
    case Outcome::Finished:
        ++finishedCount;
        line = name + ": Finished";
        // The engine's value is a fraction and the record holds a percentage: 0.02 becomes 2. A
        // negative value counts as no loss.
        record.textLost = std::max(0.0, item.textLost) * 100;
        break;
    case Outcome::FinishedWithLoss:
        // A book that lost text says so: it is no plain success.
        ++finishedCount;
        ++incompleteCount;
        record.textLost = std::max(0.0, item.textLost) * 100;
        line = name + ": Finished (" + item.reason + ")";
        break;
    case Outcome::Failed:
        ++failedCount;
        record.status = "failed";
        line = name + (item.reason.empty() ? ": Failed" : ": Failed (" + item.reason + ")");
        break;
    case Outcome::Kept:
        ++skippedCount;
        record.status = "skipped";
        line = name + ": Skipped (existing EPUB kept)";
        break;
    case Outcome::Skipped:
        ++skippedCount;
        record.status = "skipped";
        line = name + ": Skipped (" + item.reason + ")";
        break;
    case Outcome::Stopped:
    case Outcome::None:
        ++stoppedCount;
        record.status = "stopped";
        line = name + ": Stopped";
        // After a refused folder the books not begun are counted, not listed one by one.
        if (!item.begun && engine.LastOutputFault().answer == OutputStop)
            line.clear();
        break;
    }
    ++endedCount;
    std::string failure;
    // Only the first failure is printed and kept for ReportFailure; later books still try to
    // append.
    if (report && report->IsOpen() && !report->Append(record, failure) && reportFailure.empty()) {
        reportFailure = failure;
        PrintFinal("paginor-cli: " + failure);
    }
    if (!line.empty())
        PrintFinal(line);
}

void ConsoleReporter::PrintFinal(const std::string& line)
{
    // What the names hold is shown, never obeyed, on any output.
    if (!terminal) {
        std::fprintf(out, "%s\n", EscapeControlCharacters(line).c_str());
        std::fflush(out);
        return;
    }
    // Escaped here, so callers pass names and reasons raw. While a question is open, Redraw
    // returns at once and the line waits in the list.
    pendingLines.push_back(EscapeControlCharacters(line));
    Redraw();
}

int ConsoleReporter::TerminalWidth() const
{
    const int columns = TerminalColumns(out);
    return columns > 0 ? columns : kDefaultWidth;
}

void ConsoleReporter::ClearLiveLines()
{
    // Back to the first live line, and everything from there on goes.
    if (drawnLines > 0)
        std::fprintf(out, "\033[%dA", drawnLines);
    // Clears from the cursor to the end of the screen. The move up is skipped at zero because
    // terminals read a count of 0 as 1.
    std::fputs("\r\033[J", out);
    drawnLines = 0;
}

void ConsoleReporter::Redraw()
{
    if (asking)
        return;     // the question holds the screen; ended books wait in pendingLines
    ClearLiveLines();
    for (const auto& line : pendingLines)
        std::fprintf(out, "%s\n", line.c_str());
    pendingLines.clear();
    // With no book under way neither the live lines nor the total are drawn, so the finished batch
    // leaves only its final lines.
    if (!running.empty()) {
        const int width = TerminalWidth();
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [index, book] : running) {
            // "name: HTML to PDF, 2 min 10 s [###---] 50%"; before the first step "Converting...".
            const std::string step = StepText(engine.GetItem(index), now);
            const std::string rest = ": " + (step.empty() ? std::string("Converting...") : step) + " " +
                                     Bar(book.advances * 100 / ZazoVaviEng::kBookAdvances);
            // A line that wrapped would throw the count of lines off: names are cut to fit.
            const int nameRoom = std::max(kShortestName, width - static_cast<int>(rest.size()) - 1);
            std::fprintf(out, "%s%s\n", Shortened(EscapeControlCharacters(book.name), nameRoom).c_str(), rest.c_str());
            ++drawnLines;
        }
        std::fprintf(out, "%d of %d books %s\n", endedCount, engine.ItemCount(), Bar(engine.progress).c_str());
        ++drawnLines;
    }
    std::fflush(out);
}

int32_t ConsoleReporter::AnswerOverwrite(int32_t index)
{
    const std::string destination = engine.GetItem(index).destinationPath;
    // This stands when nobody can be asked: without a terminal or an input, Ask keeps the existing
    // EPUB.
    bool replace = policy == ExistingPolicy::Overwrite;
    if (policy == ExistingPolicy::Ask && terminal && in) {
        {
            // The engine asks for one book at a time; the others go on meanwhile.
            std::lock_guard guard(mutex);
            // The redraw first prints the ended books that wait, then the live lines are removed,
            // so the question stands alone below them. The lock is released before the answer is
            // read; otherwise each event of the other books would block on it.
            Redraw();
            ClearLiveLines();
            asking = true;
            std::fprintf(out, "'%s' already exists.\nDo you want to replace it? [y/N] ",
                         EscapeControlCharacters(destination).c_str());
            std::fflush(out);
        }
        std::string answer;
        // Only the first letter counts, so "yes" replaces. An empty line, a stop or the end of the
        // input keeps the file.
        replace = ReadAnswer(answer) && !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
        std::lock_guard guard(mutex);
        if (StopAsked())
            std::fputc('\n', out);     // stopped at the question: the next line starts clean
        asking = false;
        Redraw();
    }
    return replace ? 1 : 0;
}

bool ConsoleReporter::StopAsked() const
{
    return engine.runState == StopRequested || engine.runState == Stopped;
}

bool ConsoleReporter::ReadAnswer(std::string& line)
{
    // Read by hand, not with fgets: a stop (Ctrl-C) must end the wait at once.
    while (!StopAsked()) {
        char byte = 0;
        const int got = WaitForInputByte(in, kAnswerPollMs, byte);
        if (got == 0)
            continue;
        // Text cut off by the end of the input still counts as an answer; with nothing typed there
        // is none.
        if (got < 0)
            return !line.empty();
        if (byte == '\n')
            return true;
        line += byte;
    }
    return false;
}

std::string ConsoleReporter::SummaryLine(double elapsedSeconds) const
{
    // Stopped books are left out, here and in the rate; incomplete ones are already among the
    // finished. 30 books in 90 s give 30 * 60 / 90 = 20.0 a minute.
    const int ended = finishedCount + failedCount + skippedCount;
    const double perMinute = elapsedSeconds > 0 ? ended * 60.0 / elapsedSeconds : 0.0;
    char text[256];
    // The temporary strings behind c_str() live until the call returns, so they must stay inside
    // its argument list.
    std::snprintf(text, sizeof text, "Done: %d finished%s, %d failed, %d skipped%s in %.1f s (%.1f books a minute)",
                  finishedCount.load(),
                  incompleteCount > 0 ? (" (" + std::to_string(incompleteCount.load()) + " incomplete)").c_str() : "",
                  failedCount.load(), skippedCount.load(),
                  stoppedCount > 0 ? (", " + std::to_string(stoppedCount.load()) + " stopped").c_str() : "",
                  elapsedSeconds, perMinute);
    return text;
}

std::string ConsoleReporter::ReportFailure() const
{
    // A copy made under the lock, since EndBook may be setting the text; empty when each append
    // succeeded.
    std::lock_guard guard(mutex);
    return reportFailure;
}
