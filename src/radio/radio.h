// The kinds of radio run the interactive program starts.
#pragma once

constexpr int READ_RUN = 1;
constexpr int PROGRAM_RUN = 2;
