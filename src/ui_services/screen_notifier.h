// The interactive program's Notifier: notices on the message line (with the
// beep before errors and the key prompt where the core asks for it), the
// progress marks of a radio run on the message line's second row, and the
// run's question as a notice that waits for a key.
#pragma once

#include "platform/notify.h"

class ScreenNotifier : public Notifier {
public:
    void notice(const Notice& n) override;
    // A '*' for every fifth command, from column 10, none past column 77.
    void progress(const ProgressStep& step) override;
    bool ask(std::string_view question) override;
};

// The one the interactive program uses.
ScreenNotifier& screen_notifier();
