// Programming the radio: the settings, then the channels.
#pragma once

int write_settings();  // 1 every command accepted, 0 at the first failure
int write_channels();
