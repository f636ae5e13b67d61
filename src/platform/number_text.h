// Numbers as text, the one way every part of the program writes them.
#pragma once

#include <string>

// The shortest text that reads back as exactly v ("162.025", "67",
// "1e+300"). With `point`, a whole number gets ".0" so that the text stays
// a real number (TOML, the channel tables).
std::string shortest_number(double v, bool point = false);
