// Reading the radio's configuration into ReadbackData, query by query.
#pragma once

#include <cstdint>

// The kinds of single-reply query.
enum QueryKind : int {
    QUERY_V, QUERY_I, QUERY_N, QUERY_T, QUERY_S, QUERY_F, QUERY_D, QUERY_B,
    QUERY_LA, QUERY_LB, QUERY_LC, QUERY_LE, QUERY_LF, QUERY_LG, QUERY_LH, QUERY_LI,
    QUERY_LK, QUERY_LL, QUERY_LN, QUERY_LP, QUERY_LR, QUERY_LS, QUERY_LT, QUERY_LX,
};

constexpr double TIMER_SCALE = 2.56;

// The whole configuration into ReadbackData (and radioVersion into
// RadioData). 1 when every query was answered and parsed.
int read_radio();
// Send a query, wait up to wait_ms for its reply and parse it. 1 stored,
// 0 failed (a reply that does not parse fails silently).
int link_query(QueryKind kind, const char* command, int64_t wait_ms);
int read_channels();
int read_groups();
int read_memory_keys();
int read_option_bytes();

// The radio alphabet: a display code character from the wire ("0".."?"),
// mapped onto "0123456789AbchE_"; 0 when c is not in the alphabet.
char display_from_radio(char c);
// The software level, the first character of RadioData.radioVersion.
char radio_level();
