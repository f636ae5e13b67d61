// Read-back verification after programming.
#pragma once

int compare_readback();  // 1 when ReadbackData agrees with RadioData
