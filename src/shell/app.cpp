/*
 * Runs the full-screen program from the command line to its exit status. Options and the settings
 * file are checked first, so bad input ends the run while the terminal is still untouched; then
 * the keys, colours and windows are set up, the banner is shown and the main menu loops until
 * "exit". The menu is rebuilt from the radio data on each pass, and building it also records in
 * the shared shell state which code each movable Edit row has. The dispatcher compares the chosen
 * code with that record, so the menu must be built before a choice is dispatched.
 */
#include "shell/app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "forms/file_dialog.h"
#include "config/record.h"
#include "forms/commands.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "radio/demo.h"
#include "radio/port_address.h"
#include "radio/program_values.h"
#include "radio/radio.h"
#include "shell/options_help.h"
#include "shell/radio_menu.h"
#include "ui_services/screen_notifier.h"
#include "report/report.h"
#include "screen/backend.h"
#include "screen/kit.h"
#include "ui_services/message.h"
#include "platform/options.h"
#include "platform/system_file.h"
#include "platform/text_escape.h"
#include "platform/version.h"
#include "platform/settings.h"
#include "shell/shell_state.h"
#include "store/store.h"
#include "ui_services/ui_state.h"
#include "forms/working.h"

ShellState shell;

void shell_reset_state() {
    shell = ShellState{};
    std::memset(shell.ColourTable, 0, sizeof shell.ColourTable);
    // No row of a menu has the code -1, so until build_main_menu() fills the table its entries
    // stand for no row.
    for (auto& c : shell.movableCodes) c = -1;
}

// Points at the live table, not a copy: a later reset or start-up changes what the caller sees
// through it.
const short* colour_table() { return shell.ColourTable; }

// Puts the state shared between runs back to its start. The options go too, so zeprad_main() has
// to parse a command line again before they hold anything but defaults.
void reset_program_state() {
    kit_reset();
    config_reset_state();
    files_reset_state();
    forms_reset_state();
    radio_reset_state();
    ui_reset_state();
    shell_reset_state();
    program_options() = ProgramOptions{};
}

namespace {

constexpr const char* COLOUR_FILE = "ZEPRAD.CNF";

// Reads up to 16 bytes of the colour file into the table (little-endian
// words). Only a regular file is read, so a device or FIFO of that name
// never blocks start-up. False when there is no such file to read.
bool load_colour_file() {
    int fd = open_for_reading(COLOUR_FILE);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    uint8_t bytes[16] = {};
    size_t got = 0;
    // A read may return fewer bytes than asked for or be interrupted by a signal, so it is
    // repeated until 16 bytes are in, the file ends or an error comes. After a short file the rest
    // of the buffer stays zero, and the load still counts as done.
    while (got < sizeof bytes) {
        ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Low byte first: the bytes 0x70, 0x00 give 0x0070, which is 112.
    for (int i = 0; i < 8; ++i) shell.ColourTable[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return true;
}

// ColourTable entry -> attribute slot.
constexpr int COLOUR_SLOTS[8] = {17, 18, 19, 20, 23, 24, 21, 22};

}  // namespace

// Needs the backend to be set already, since it asks the screen about colour and creates windows.
// The steps depend on their order: the colour table has to be filled before it is copied to the
// attribute slots, and the lasting windows are made after the slots they name are set.
void startup_environment() {
    // 1. form keys: Down and Right for the next field, Up and Left for the
    // previous one, F10 finishes, F3 clears.
    form_unbind_key(KEY_TAB_CODE);
    form_unbind_key(KEY_SHIFT_TAB_CODE);
    form_bind_key(KEY_DOWN_CODE, FORM_NEXT_FIELD);
    form_bind_key(KEY_RIGHT_CODE, FORM_NEXT_FIELD);
    form_bind_key(KEY_UP_CODE, FORM_PREV_FIELD);
    form_bind_key(KEY_LEFT_CODE, FORM_PREV_FIELD);
    form_bind_key(KEY_F10, FORM_FINISH);
    form_bind_key(KEY_F3, FORM_CLEAR_FIELD);
    // 2. yes/no letters
    form_set_yesno_letters("Yy", "Nn");
    // 3. colours
    if (!load_colour_file()) {
        // Without a colour file all eight entries get one plain attribute, which would make the
        // slots look alike. Entry 6 therefore becomes 112 (0x70, background 7 and foreground 0),
        // and it feeds slot 21, used below for the forms and by the menu bar.
        int16_t c = scr_is_colour() ? 15 : 7;
        for (auto& e : shell.ColourTable) e = c;
        shell.ColourTable[6] = 112;
    }
    // 4. attribute slots and form colours
    int first = win_create(2, 78, 17, 0);
    // An attribute is one byte, so only the low half of the word counts: 0x0170 sets 0x70, and a
    // negative word cannot pass a negative attribute.
    for (int i = 0; i < 8; ++i) scr_set_attr(COLOUR_SLOTS[i], shell.ColourTable[i] & 0xFF);
    // These are slot numbers, not attributes; the colours behind them come from the loop above.
    form_set_colours(24, 23, 22, 21);
    win_close(first);
    // 5. background
    ui.backgroundWindow = win_create(25, 80, 17, 1);
    win_place(ui.backgroundWindow, 0, 0);
    win_show(ui.backgroundWindow, 1, 1);
    // 6. the default configuration
    clear_new();
    // 7. message and help windows, hidden until used
    ui.messageWindow = win_create(2, 78, 20, 0);
    win_place(ui.messageWindow, 22, 1);
    win_set_border(ui.messageWindow, 18, BORDER_SINGLE);
    win_show(ui.messageWindow, 0, 0);
    ui.helpWindow = win_create(2, 78, 20, 0);
    win_place(ui.helpWindow, 19, 1);
    win_set_border(ui.helpWindow, 18, BORDER_SINGLE);
    win_set_title(ui.helpWindow, 19, "< HELP WINDOW >");
    win_show(ui.helpWindow, 0, 0);
}

// Draws with slots 17, 18 and 20, so startup_environment() must have run. The window belongs to
// this call and is closed before it returns.
void show_banner() {
    int w = win_create(14, 50, 17, 1);
    win_place(w, 1, 12);
    win_set_border(w, 18, BORDER_SINGLE);
    win_puts_attr(w, 2, 5, 20, "        V400 Radio Programmer           ");
    win_puts_attr(w, 6, 5, 20, "       Version 3.02   May 1991          ");
    win_show(w, 1, 1);
    show_message(1, " ");
    win_close(w);
}

// Returns the menu with only the Edit rows that apply to the present radio data, and as a side
// effect sets shell.movableCodes to match. A code is the title's number times 100 plus the row's
// number, both from 1, so removing a row changes the codes of the rows below it.
std::vector<MenuTitle> build_main_menu() {
    std::vector<MenuTitle> bar = {
        {" Disk ", {{" load a file ", ""}, {" save a file ", ""}}},
        {" Radio ", {{" read radio ", ""}, {" program radio ", ""}}},
        {" Edit ",
         {{" RADIO   - specifications ", ""},
          {"         - options", ""},
          {"         - channel", ""},
          {"         - memory", ""},
          {" GROUP   - options", ""},
          {"         - membership ", ""},
          {"         - parameters ", ""},
          {" SELCALL - setup", ""},
          {"         - identity", ""},
          {"         - parameters", ""}}},
        {" Utility ", {{" clear/new ", ""}, {" print ", ""}}},
        {" Quit ", {{" exit ", ""}}},
    };
    int16_t* codes = shell.movableCodes;
    // Starts as if all rows were shown: the three fixed Edit rows have 301 to 303, the seven
    // movable ones 304 to 310.
    for (int i = 0; i < 7; ++i) codes[i] = static_cast<int16_t>(304 + i);
    bool shown[7] = {true, true, true, true, true, true, true};

    auto hide = [&](int i) {
        shown[i] = false;
        codes[i] = -1;
    };
    // Without memory keys the first movable row goes and the other six move up one, to 304 to 309.
    if (memory_key_count() == 0) {
        hide(0);
        for (int i = 1; i < 7; ++i) codes[i] = static_cast<int16_t>(codes[i] - 1);
    }
    // Without groups three rows go and the selcall rows move up three. The shifts add up: with no
    // memory keys either, codes[4] goes from 308 to 307 and then to 304.
    if (RadioData.groupCount == 0) {
        for (int i = 1; i <= 3; ++i) hide(i);
        for (int i = 4; i < 7; ++i) codes[i] = static_cast<int16_t>(codes[i] - 3);
    }
    // The selcall rows come last, so hiding them moves no other row.
    if (RadioData.selcallActive == 0)
        for (int i = 4; i < 7; ++i) hide(i);

    std::vector<MenuItem> edit(bar[2].items.begin(), bar[2].items.begin() + 3);
    // The shown rows close up here without gaps, which is what the lowered codes above count on.
    // Whoever adds a fixed Edit row must change the 3 here, the 304 above and the cases in
    // dispatch() together.
    for (int i = 0; i < 7; ++i)
        if (shown[i]) edit.push_back(bar[2].items[3 + i]);
    bar[2].items = edit;
    return bar;
}

// Points at the live table, which each build_main_menu() rewrites.
const int16_t* movable_menu_codes() { return shell.movableCodes; }

namespace {

void refuse(const char* message) {
    // The text goes through "%s", so a percent sign in a message is not taken as a format.
    scr_beep();
    show_message(1, "%s", message);
}

// Runs the command of a menu code; false when the code matched nothing.
bool dispatch(int code) {
    switch (code) {
    case 101: file_dialog(1); return true;
    case 102: file_dialog(2); return true;
    case 201: radio_run(READ_RUN); return true;
    case 202:
        // Missing group members matter only when there are groups. The checks run from left to
        // right, and the first to fail keeps radio_run() from being called.
        if (RadioData.groupCount > 0 && cfg.groupMembersSpecified == 0)
            refuse("Error, Group member not specified");
        else if (validate_all_data() && program_values_fit(RadioData, screen_notifier()))
            radio_run(PROGRAM_RUN);  // values that cannot be sent are refused before the port question
        return true;
    case 301: radio_specifications_form(); return true;
    case 302: radio_options_form(); return true;
    case 303:
        if (cfg.selectedModel == -1)
            refuse("Error, Radio model has not been selected.");
        else
            channel_data_form();
        return true;
    case 401: clear_new(); return true;
    case 402: print_report(); return true;
    default: break;
    }
    // The codes must be those of the menu the choice was made from; after another build the same
    // number may mean a different form.
    const int16_t* codes = shell.movableCodes;
    if (code == codes[1]) {
        group_options_form();
    } else if (code == codes[2]) {
        group_membership_form();
    } else if (code == codes[3]) {
        if (cfg.groupMembersSpecified == 0)
            refuse("Error, Voting group has no channel member");
        else
            group_parameters_form();
    } else if (code == codes[4] || code == codes[5] || code == codes[6]) {
        if (RadioData.selcallActive != 1)
            refuse("Error, Selcall not activated in radio specifications");
        else if (code == codes[4])
            selcall_setup_form();
        else if (code == codes[5])
            selcall_identity_form();
        else
            selcall_parameters_form();
    } else if (code == codes[0]) {
        memory_keys_form();
    } else {
        return false;
    }
    return true;
}

}  // namespace

void main_menu_loop() {
    for (;;) {
        win_show(ui.helpWindow, 0, 0);
        hide_message();
        // Built anew on each pass, because the last command may have changed the groups, the
        // memory keys or selcall.
        std::vector<MenuTitle> bar = build_main_menu();
        int code = menu_bar(0, 0, 22, 21, bar, shell.menuBar, shell.menuItem);
        formState.formTouched = 0;
        // Kept from 0 so that the menu reopens where it was left: 304 gives title 2, row 3.
        shell.menuBar = code / 100 - 1;
        shell.menuItem = code % 100 - 1;
        if (code == 501) return;
        if (!dispatch(code)) {
            // Esc (or nothing chosen): reopen on "exit"
            shell.menuBar = 4;
            shell.menuItem = 0;
        }
    }
}

namespace {

void usage(FILE* out, const std::string& subcommands) {
    std::fputs(OPTIONS_HELP, out);
    // The subcommands as the command table has them, the lines filled to 80 columns.
    std::string line = "For scripts, without the screen: zeprad SUBCOMMAND, one of";
    std::istringstream words(subcommands + " (each with --help for its options).");
    for (std::string word; words >> word;) {
        // The 1 is the space before the word: after 70 characters a word of 8 still fits, at 79,
        // and a word of 9 starts the next line.
        if (line.size() + 1 + word.size() > 79) {
            std::fprintf(out, "%s\n", line.c_str());
            line = word;
        } else {
            line += " " + word;
        }
    }
    std::fprintf(out, "%s\n", line.c_str());
}

// Parses the options into program_options(). Returns -1 to go on, or the
// exit status when the program should end at once.
int parse_options(int argc, char** argv, const std::string& subcommands) {
    ProgramOptions& o = program_options();
    // Copied before any option is read, so the options must hold their defaults on entry. A second
    // run in the same process needs reset_program_state() first, or the values of the first would
    // count as defaults.
    const ProgramOptions defaults = o;
    GivenOnCommandLine given;
    bool show_settings = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        // Splits at the first equals sign only, so "--printer=a=b" gives the value "a=b".
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        // Takes the value after the equals sign, or else the next argument, whatever it looks
        // like, and moves i past it. A missing or empty value gives false.
        auto take = [&](std::string& into) {
            if (!has_value) {
                if (i + 1 >= argc) return false;
                value = argv[++i];
            }
            into = value;
            return !into.empty();
        };
        // Ends at once, before later arguments or the settings file are looked at, so a bad
        // settings file cannot keep the help from being shown.
        if (arg == "--help" && !has_value) {
            usage(stdout, subcommands);
            return 0;
        } else if (arg == "--version" && !has_value) {
            std::printf("zeprad %s\n", ZEPRAD_VERSION);
            return 0;
        } else if (arg == "--demo" && !has_value) {
            o.demo = true;
        } else if (arg == "--show-settings" && !has_value) {
            show_settings = true;
        } else if (arg == "--com1") {
            if (!take(o.com1)) goto bad;
            given.com1 = true;
        } else if (arg == "--com2") {
            if (!take(o.com2)) goto bad;
            given.com2 = true;
        } else if (arg == "--printer") {
            if (!take(o.printer)) goto bad;
            given.printer = true;
        } else {
            goto bad;
        }
        // Keeps an accepted option from running on into the error branch below.
        continue;
    bad:
        std::fprintf(stderr, "zeprad: invalid option or missing value: %s\n", argv[i]);
        usage(stderr, subcommands);
        return 2;
    }
    // The settings file fills in what the command line did not give; a bad
    // file ends the program before the screen opens.
    Settings settings;
    std::string error;
    if (!settings_in_force(settings_file_path(), defaults, given, o, settings, &error)) {
        std::fprintf(stderr, "zeprad: %s\n", error.c_str());
        return 2;
    }
    // Comes after the merge, to show the values in force, but before the port check, so an address
    // that is refused below can still be displayed.
    if (show_settings) {
        std::fputs(describe_settings(settings, shown_setting).c_str(), stdout);
        return 0;
    }
    // COM1 and COM2 are port addresses: a text that is none ends the
    // program before the screen opens.
    for (const auto& [name, text] : {std::pair{"COM1", &o.com1}, std::pair{"COM2", &o.com2}}) {
        // By now the options hold the merged values, so an address from the settings file is
        // checked as well as one from the command line.
        const PortAddress a = PortAddress::parse(*text);
        if (!a.valid()) {
            std::fprintf(stderr, "zeprad: %s %s: %s\n", name, escape_control(*text).c_str(), a.error().c_str());
            return 2;
        }
    }
    return -1;
}

}  // namespace

// Returns the exit status: 2 for bad options or settings, 1 when the simulated radio does not
// start, otherwise the code carried by ProgramExit. Help, version and the settings display return
// 0 without using the backend.
int zeprad_main(int argc, char** argv, Backend* backend, const std::string& subcommands) {
    int early = parse_options(argc, argv, subcommands);
    if (early >= 0) return early;
    if (program_options().demo) {
        std::string reason;
        if (!demo_start(&reason)) {
            std::fprintf(stderr, "zeprad: the simulated radio could not be started: %s\n", reason.c_str());
            return 1;
        }
    }
    // The simulated radio ends with the program, however it ends.
    struct DemoGuard {
        // The flag is read when the guard is destroyed, so it must stay as it was for the whole
        // run. A failed demo_start() returns before the guard exists and so is not followed by
        // demo_stop().
        ~DemoGuard() {
            if (program_options().demo) demo_stop();
        }
    } demo_guard;
    kit_set_backend(backend);
    try {
        startup_environment();
        show_banner();
        main_menu_loop();
        // The status leaves by the ProgramExit caught below, as it does when a backend gives up
        // inside a form. No return follows the try block, so scr_exit() must not come back.
        scr_exit(0);
    } catch (const ProgramExit& e) { return e.code; }
}
