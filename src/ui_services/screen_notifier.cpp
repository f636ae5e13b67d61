#include "ui_services/screen_notifier.h"

#include <string>

#include "screen/kit.h"
#include "ui_services/message.h"

namespace {
constexpr int FIRST_PROGRESS_COLUMN = 10;
constexpr int MESSAGE_COLUMNS = 78;
}  // namespace

void ScreenNotifier::notice(const Notice& n) {
    if (n.beep) scr_beep();
    const std::string text(n.text);
    show_message(n.wait ? 1 : 0, "%s", text.c_str());
}

void ScreenNotifier::progress(const ProgressStep& step) {
    if (step.done < 1 || (step.done - 1) % 5 != 0) return;
    const int column = FIRST_PROGRESS_COLUMN + (step.done - 1) / 5;
    // Marks that would fall outside the message window are not drawn.
    if (column >= MESSAGE_COLUMNS) return;
    win_putc_at(message_window(), 1, column, '*');
    scr_update();  // the marks show that a long run is moving
}

bool ScreenNotifier::ask(std::string_view question) {
    const std::string text(question);
    show_message(1, "%s", text.c_str());
    return true;
}

ScreenNotifier& screen_notifier() {
    static ScreenNotifier notifier;
    return notifier;
}
