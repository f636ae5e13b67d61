// State of the services the forms and the shell share, for the whole run:
// the windows built at start-up and the "please wait" notice.
#pragma once

struct UiState {
    int backgroundWindow = -1;
    int messageWindow = -1;
    int helpWindow = -1;
    int noticeWindow = -1;  // the "please wait" notice while it is open
};
extern UiState ui;

void ui_reset_state();
