// The printed report: a header with the date, then one section per part of
// the configuration that is in use, as plain text with CR LF line ends.
#include "report/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/record.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "report/printer.h"

// Builds the report as one string in memory and sends it to a Printer. Each section function
// appends its lines to the same string through put(), with plain LF ends and in printed order;
// report_text() turns them into CR LF once, at the very end. print_report() turns away a record
// without a model name, and print_text() takes the printer through its fixed order of readiness
// check, open, write and close. The user hears of progress and failure through the Notifier, the
// caller through the PrintOutcome.
const char* const PRINT_FAILED_MESSAGE = "Error, Fail to print, the report is incomplete.";

namespace {

// With the pause below, a printer that stays unready costs three sleeps of 1000 ms, so about three
// seconds besides the time its status calls take.
constexpr int WAKE_TRIES = 3;
constexpr int64_t WAKE_PAUSE_MS = 1000;

// Appends one formatted piece; any length fits.
void put(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a small stack buffer first and goes to the heap only when the piece is longer. The
// first vsnprintf uses up its argument list, so a copy is taken beforehand for a possible second
// pass.
void put(std::string& out, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    // The count leaves out the terminator: 255 characters still fit the 256 bytes, 256 do not and
    // are formatted again. A negative count, a formatting error, appends nothing.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        // One more byte for the terminator vsnprintf writes; only the n characters are appended,
        // so no NUL gets into the report.
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, again);
        out.append(big.data(), static_cast<size_t>(n));
    }
    // The copy must be ended on every path, also when the short buffer was enough and it was never
    // read.
    va_end(again);
}

// A yes/no field as the forms show it: 1 is Y, any other value N.
char yes_no(int16_t value) { return value == 1 ? 'Y' : 'N'; }

// Lines of yes/no fields: each its text (up to the colon and its blank)
// and its field's Y or N.
struct YesNoLine {
    // Only the pointer is kept, so the text must outlive the table; the tables here use string
    // literals.
    const char* text;
    // A pointer to member lets one constant table serve any record: the field is picked when the
    // line is printed, with r.*field.
    int16_t RadioRecord::*field;
};
// Taking the table by reference lets the compiler deduce N, so a line added to a table is printed
// without a count to update.
template <size_t N>
void yes_no_lines(std::string& out, const RadioRecord& r, const YesNoLine (&lines)[N]) {
    for (const YesNoLine& l : lines) put(out, "%s%c\n", l.text, yes_no(r.*l.field));
}

// The longest name printed without its blanks (the interactive program's
// work text holds 19 characters and its terminator).
constexpr size_t NAME_ROOM = 19;

// A name without any of its blanks (so "  KEYPAD" prints as KEYPAD). The
// copy stops at the field's end and after NAME_ROOM characters.
template <size_t N>
std::string without_blanks(const char (&name)[N]) {
    std::string out;
    const size_t len = text_length(name);
    // The limit counts the characters kept, not those read: a name of 22 characters with 3 blanks
    // among them still comes out whole, as 19.
    for (size_t i = 0; i < len && out.size() < NAME_ROOM; ++i)
        if (name[i] != ' ') out.push_back(name[i]);
    return out;
}

// Tones of 100 Hz and more take four significant digits, lower ones three,
// so that a tone shows one decimal (67.0, 100.0); no tone shows as 0.00.
int tone_precision(double hz) { return hz >= 100.0 ? 4 : 3; }

void specifications(std::string& out, const RadioRecord& r) {
    put(out, "\n      < RADIO SPECIFICATIONS >--------------------------------------------\n");
    // The temporary string lives until the whole call has ended, so its c_str() stays valid while
    // put() formats.
    put(out, "      Radio model                 : %s\n", fixed_text(r.modelName).c_str());
    // %g drops trailing zeros: a step of 12.5 prints as 12.5 and one of 25 as 25.
    put(out, "      Synthesiser frequency       : %g KHz\n", r.synthStepKHz);
    put(out, "      Control head                : %s\n", without_blanks(r.controlHeadName).c_str());
    put(out, "      Transmit timer value        : %d sec\n", r.txTimerSec);
    put(out, "      Channels                    : %d \n", r.channelCount);
    put(out, "      Scan/Voting                 : %d  groups\n", r.groupCount);
    put(out, "      Selcall active              : %c\n", yes_no(r.selcallActive));
}

void options(std::string& out, const RadioRecord& r) {
    static constexpr YesNoLine LINES[] = {
        {"      Hookswitch CTCSS monitor    : ", &RadioRecord::hookswitchCtcssMonitor},
        {"      [MON] key enabled           : ", &RadioRecord::monKeyEnabled},
        {"      Tx inhibit on invalid CTCSS : ", &RadioRecord::txInhibitInvalidCtcss},
        {"      Tx inhibit on busy          : ", &RadioRecord::txInhibitOnBusy},
        {"      BCD channel selection       : ", &RadioRecord::bcdChannelSelect},
        {"      Control head fitted         : ", &RadioRecord::controlHeadFitted},
        {"      [STAT] function enabled     : ", &RadioRecord::statEnabled},
        {"      Status polarity, (Y) for +ve: ", &RadioRecord::statusPolarityPositive},
        {"      [MEM] key enabled           : ", &RadioRecord::memKeyEnabled},
        {"      Auto quiet                  : ", &RadioRecord::autoQuiet},
    };
    put(out, "\n      < RADIO OPTIONS >---------------------------------------------------\n");
    yes_no_lines(out, r, LINES);
    // Tests for exactly 1, as yes_no() does, so the delay appears just when the line above it
    // shows Y.
    if (r.autoQuiet == 1) put(out, "      Quiet delay                 : %d sec\n", r.quietDelaySec);
}

void channels(std::string& out, const RadioRecord& r) {
    put(out, "\n      < CHANNEL DATA >----------------------------------------------------\n");
    put(out, "              Rx freq      Tx freq     CTCSS     CTCSS     Tx    Disp\n");
    put(out, "      Channel  [MHz]        [MHz]     Rx [Hz]   Tx [Hz]   Power  code\n\n");
    // A damaged count never reaches past the channels a configuration can use.
    const int count = std::clamp<int>(r.channelCount, 0, MAX_CHANNELS);
    for (int c = 0; c < count; ++c) {
        // Each * takes its precision from the int before the value, so the two must stay in that
        // order. The # keeps trailing zeros: 67 with three digits prints as 67.0 and 100 with four
        // as 100.0, where plain %g would give 67 and 100.
        put(out, "%9d    %9.5f    %9.5f    %#5.*g     %#5.*g      %1s     %2s\n", c + 1, r.rxFreqMHz[c], r.txFreqMHz[c],
            tone_precision(r.ctcssRxHz[c]), r.ctcssRxHz[c], tone_precision(r.ctcssTxHz[c]), r.ctcssTxHz[c],
            fixed_text(r.txPower[c]).c_str(), fixed_text(r.displayCode[c]).c_str());
    }
}

void memory_keys(std::string& out, const RadioRecord& r) {
    const int count = std::min(memory_key_count(r), MEMORY_KEY_SLOTS);
    // Leaves before the heading, so a radio without memory keys gets no empty section.
    if (count <= 0) return;
    put(out, "\n      < MEMORY KEY STORAGE >----------------------------------------------\n");
    put(out, "      Memory   Type   No./Txcall    Write protected\n");
    for (int k = 0; k < count; ++k) {
        const MemoryKey& key = r.memoryKeys[k];
        // An empty type shows as a blank, as in the form, never as a NUL byte.
        const char type = key.type[0] != '\0' ? key.type[0] : ' ';
        put(out, "        %2d      %c     %-7s            %c\n", k + 1, type, fixed_text(key.number).c_str(),
            yes_no(key.writeProtected));
    }
}

void groups(std::string& out, const RadioRecord& r) {
    if (r.groupCount <= 0) return;
    // Capped before either loop, so a count that is too large cannot index past the group arrays.
    const int count = std::min<int>(r.groupCount, MAX_GROUPS);
    put(out, "\n      < GROUP OPTIONS >---------------------------------------------------\n");
    put(out, "      Channel access permitted       : %c\n", yes_no(r.channelAccess));
    put(out, "      User programmable scan group 1 : %c\n", yes_no(r.userScanGroup1));

    put(out, "\n      < GROUP MEMBERSHIP >------------------------------------------------\n");
    put(out, "      Group          Channel members\n");
    for (int g = 0; g < count; ++g) {
        put(out, "        %2d          ", g + 1);
        // A 0 ends the list: slots 3, 7, 0, 9 print 3 and 7 only. The slot limit is tested first,
        // so a full list without a 0 is not read past its end.
        for (int m = 0; m < GROUP_SLOTS && r.groupMembers[g][m] != 0; ++m) put(out, "%3d ", r.groupMembers[g][m]);
        put(out, "\n");
    }

    put(out, "\n      < GROUP PARAMETERS >-----------------------------------------------\n");
    put(out, "                          Prio           Default   LID    HLD   POL\n");
    put(out, "       group  type  vote  Chan  display  Tx chan   (ms)   (s)   (s)\n");
    for (int g = 0; g < count; ++g) {
        // The widths are minimums: a longer value pushes the rest of its row to the right and is
        // not cut.
        put(out, "        %2d     %1s     %1d     %2d     %2s      %2d       %3d    %2d   %3d\n", g + 1,
            fixed_text(r.groupType[g]).c_str(), r.groupVote[g], r.groupPrioChannel[g],
            fixed_text(r.groupDisplay[g]).c_str(), r.groupDefaultTx[g], r.groupLidMs[g], r.groupHldSec[g],
            r.groupPolSec[g]);
    }
}

void selcall(std::string& out, const RadioRecord& r) {
    if (r.selcallActive != 1) return;
    static constexpr YesNoLine SETUP[] = {
        {"      [SEND] key enabled                     : ", &RadioRecord::sendKeyEnabled},
        {"      ANI enabled                            : ", &RadioRecord::aniEnabled},
        {"      Emergency (Y)/Priority (N)             : ", &RadioRecord::emergencyNotPriority},
        {"      [AUX] key initiates emergency function : ", &RadioRecord::auxKeyEmergency},
        {"      Last number redial                     : ", &RadioRecord::lastNumberRedial},
        {"      Monitor CTCSS and Selcall              : ", &RadioRecord::monitorCtcssAndSelcall},
        {"      SELCALL mute enabled                   : ", &RadioRecord::selcallMute},
    };
    put(out, "\n      < SELCALL SETUP >---------------------------------------------------\n");
    yes_no_lines(out, r, SETUP);

    put(out, "\n      < SELCALL IDENTITY >------------------------------------------------\n");
    put(out, "      Fleet prefix                   : %s\n", fixed_text(r.fleetPrefix).c_str());
    put(out, "      RXDECODE code                  : %s\n", fixed_text(r.rxdecodeCode).c_str());
    if (r.aniEnabled == 1) put(out, "      ANI code                       : %s\n", fixed_text(r.aniCode).c_str());
    put(out, "      TXCALL code                    : %s\n", fixed_text(r.txcallCode).c_str());
    // Both branches print the same field; the flag changes only its caption.
    if (r.emergencyNotPriority == 1)
        put(out, "      Emergency code                 : %s\n", fixed_text(r.emergencyCode).c_str());
    else
        put(out, "      Priority code                  : %s\n", fixed_text(r.emergencyCode).c_str());
    put(out, "      AUXCALL code                   : %s\n", fixed_text(r.auxcallCode).c_str());
    put(out, "      Auto ack code                  : %s\n", fixed_text(r.autoAckCode).c_str());

    put(out, "\n      < SELCALL PARAMETERS >----------------------------------------------\n");
    put(out, "      Tone set                       : %s\n", without_blanks(r.toneSetName).c_str());
    put(out, "      Tone period                    : %d ms\n", r.tonePeriodMs);
    put(out, "      Lead in tone                   : %s\n", fixed_text(r.leadInTone).c_str());
    put(out, "      Lead in delay                  : %d ms\n", r.leadInDelayMs);
    put(out, "      Group format                   : %s\n", without_blanks(r.groupFormatName).c_str());
    put(out, "      Max status digit               : %d\n", r.maxStatusDigit);
    put(out, "      Tone blanking                  : %c\n", yes_no(r.toneBlanking));
    put(out, "      Remote reset                   : %s\n", fixed_text(r.remoteReset).c_str());
    put(out, "      Alert duration                 : %d sec\n", r.alertDurationSec);
    // Beeps and delay belong to the external alert, so a duration of 0 or less leaves out all
    // three lines.
    if (r.extAlertDurationSec > 0) {
        put(out, "      Ext alert duration             : %d sec\n", r.extAlertDurationSec);
        put(out, "      Ext alert Beeps                : %c\n", yes_no(r.extAlertBeeps));
        put(out, "      Ext alert delay                : %d sec\n", r.extAlertDelaySec);
    }
    if (r.aniEnabled == 1) {
        put(out, "      ANI position                   : %s\n", fixed_text(r.aniPosition).c_str());
        put(out, "      ANI suppression time           : %d sec\n", r.aniSuppressSec);
    }
    put(out, "      Defer call                     : %c\n", yes_no(r.deferCall));
    if (r.deferCall == 1) put(out, "      Defer hold time                : %d sec\n", r.deferHoldSec);
    put(out, "      Group calls                    : %c\n", yes_no(r.groupCalls));
    if (r.groupCalls == 1) put(out, "      Group display hold time        : %d sec\n", r.groupDisplayHoldSec);
}

// The printer takes CR LF line ends.
std::string with_crlf(const std::string& text) {
    std::string out;
    // A guess at the added CRs, one for 16 characters: 1600 characters reserve 1700. With shorter
    // lines the string simply grows.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Puts a CR before every LF without looking for one already there, so text must pass
        // through here only once.
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

}  // namespace

void report_date(char date[11]) { report_date(clock_now().today(), date); }

void report_date(const CalendarDate& d, char date[11]) {
    // Two digits, two digits and four with two slashes make 10 characters, and the terminator
    // fills the 11 bytes the caller must provide. Day 5 of month 3 starts as 05/03/; anything
    // longer is cut, never written past the end.
    std::snprintf(date, 11, "%02d/%02d/%4d", d.day, d.month, d.year);
}

std::string report_text(const RadioRecord& r) { return report_text(r, clock_now().today()); }

// Takes the day from the caller and not from the clock, so the heading can be given a chosen date.
std::string report_text(const RadioRecord& r, const CalendarDate& day) {
    char date[11];
    report_date(day, date);
    std::string out;
    put(out, "      ZEPRAD - V400 RADIO PROGRAMMING SOFTWARE               %s\n\n", date);
    specifications(out, r);
    options(out, r);
    channels(out, r);
    memory_keys(out, r);
    groups(out, r);
    selcall(out, r);
    return with_crlf(out);
}

// Only the exact ready status counts; -1 for an unreachable printer and a status byte with any
// other bits both give 0.
int printer_ready(Printer& printer) { return printer.status() == PRINTER_READY_STATUS ? 1 : 0; }

// Resets the printer, then checks before each pause, so one that is ready at once costs no wait.
int printer_wake(Printer& printer) {
    printer.initialise();
    for (int i = 0; i < WAKE_TRIES; ++i) {
        if (printer_ready(printer)) break;
        clock_now().sleep_ms(WAKE_PAUSE_MS);
    }
    // Asks afresh, since the loop keeps no answer; after the third pause this is the fourth and
    // deciding check.
    return printer_ready(printer);
}

PrintOutcome print_report(const RadioRecord& r, Printer& printer, Notifier& notifier) {
    // "Nothing to print" and "Printer not ready" wait for a key without a beep.
    if (r.modelName[0] == '\0') {
        notifier.status("Nothing to print", true);
        return PrintOutcome::NothingToPrint;
    }
    return print_text(report_text(r), printer, notifier);
}

PrintOutcome print_text(const std::string& text, Printer& printer, Notifier& notifier) {
    notifier.status("Checking printer.    Please wait...");
    // The wake runs only if the first check fails, so a ready printer is not reset before a
    // report.
    if (!printer_ready(printer) && !printer_wake(printer)) {
        notifier.notice({NoticeKind::Error, "Printer not ready", true, false});
        return PrintOutcome::NotReady;
    }
    notifier.status("Printing in Progress..");
    // On Linux a FIFO left open by the last status call is taken over here, so that its reader
    // sees one stream.
    if (!printer.open()) {
        // Ready a moment ago but gone now: nothing has been sent.
        notifier.notice({NoticeKind::Error, "Printer not ready", true, false});
        return PrintOutcome::NotReady;
    }
    bool sent = printer.write(text.data(), text.size());
    // Closed even after a failed write, to release the printer, and its result is kept apart
    // because buffered data or a spool job may fail only at this point. Joining both calls with &&
    // would skip the close.
    bool closed = printer.close();
    if (!sent || !closed) {
        notifier.error(PRINT_FAILED_MESSAGE);
        return PrintOutcome::Failed;
    }
    return PrintOutcome::Printed;
}
