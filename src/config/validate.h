#pragma once
// The whole-configuration test run before programming; 1 when every rule holds.
int validate_all_data();
