// Reading the radio's configuration into a record, query by query.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/record.h"
#include "radio/link.h"
#include "radio/protocol.h"

constexpr double TIMER_SCALE = 2.56;

// The whole configuration into out, which is not reset first (what the
// radio is not asked keeps its value); the software level goes into
// link.version. working is the configuration the read checks the radio
// against (its groups on a level 2 radio). 1 when every query was answered
// and parsed; else 0 with link.failure saying why.
struct ReadReply;
using ReadLog = std::vector<ReadReply>;
// log (when given) gets every reply the read took, as it came, in order.
int read_radio(RadioLink& link, const RadioRecord& working, RadioRecord& out, ReadLog* log = nullptr);
// How often a query is asked before its reply is given up on.
constexpr int REPLY_TRIES = 2;
// What became of a reply: taken, not of its form (line noise), or of its
// form with a value that does not fit where it goes.
enum class ReplyTaken { Taken, Garbled, OutOfRange };
// Send command, wait up to wait_ms for its reply and give the reply (its
// end marks included) to take, which holds it to its form and takes it or
// refuses it; a refused reply is asked once more. 1 taken; 0 failed, told:
// the send or the wait in the link's words, a second refused reply as
// refused_reply_notice (LinkFailure::BadReply). sendFailed is the notice of
// a failed send (nullptr: "Error, Fail to send command to radio, try again").
int link_ask(RadioLink& link, const char* command, int64_t wait_ms,
             const std::function<ReplyTaken(std::string_view)>& take, const char* sendFailed = nullptr);
// "Error, Fail to read radio data: the reply to "T" is garbled" (or "is out
// of range").
std::string refused_reply_notice(const char* command, ReplyTaken why);
// The single query of the read, into out (link_ask): 1 stored, 0 failed.
int link_query(RadioLink& link, RadioRecord& out, WireQuery query, int64_t wait_ms);
// A reply to "I" (its end marks included) of the identity's form: Taken
// (nothing is stored), else Garbled.
ReplyTaken identity_reply_fits(std::string_view reply);
// The queries a whole read sends to a radio of level holding `expected`:
// the sum over READ_QUERIES of what each one asks such a radio.
int read_command_total(const RadioRecord& expected, char level);

// How often a query of the read is sent: once, or once for each channel,
// group, option byte or memory key, its index written into the query.
enum class ReadCount { One, Channels, Groups, OptionBytes, MemoryKeys };

// One query of a whole read, in the order the read sends them.
struct ReadQuery {
    WireQuery id;         // its place in the table
    const char* command;  // a sequence's query holds index 0 at `index`
    WireField index;      // where a sequence's index goes in command
    ReadCount count;
    bool (*parse)(char* reply, RadioRecord&, int index);  // a sequence's reply
    bool (*fits)(std::string_view reply);                 // the reply's form (its end marks cut off)
    char level;                                           // the lowest software level that is asked it
    bool selcallOnly;                                     // asked only when the radio has selcall
    bool learnsTotal;                                     // after it, a read of its own knows more of its total
    int64_t waitMs;
    const char* sendFailed;  // the notice when the query cannot be sent
};
extern const ReadQuery READ_QUERIES[];
extern const int READ_QUERY_COUNT;
constexpr bool is_query(int query, WireQuery q) { return query == query_index(q); }
// The query's text as sent (a sequence's with index 0).
const char* query_command(WireQuery q);
// How many times query q is sent to a radio of level holding r (0: not asked).
int read_query_times(const ReadQuery& q, const RadioRecord& r, char level);
int read_channels(RadioLink& link, RadioRecord& out);
int read_groups(RadioLink& link, RadioRecord& out);
int read_memory_keys(RadioLink& link, RadioRecord& out);
int read_option_bytes(RadioLink& link, RadioRecord& out);

// A reply of a read as it came (up to its CR and "."): the query
// (READ_QUERIES[query]) and its index (0 for a single query).
struct ReadReply {
    int query;
    int index;
    std::string reply;
};
// The query of READ_QUERIES whose command (with index 0) is `command`
// ("C00\r", "N\r"); -1 when there is none.
int read_query_named(std::string_view command);
// Send READ_QUERIES[query] with index into out (its reply into log): 1 or 0
// as link_query.
int read_item(RadioLink& link, RadioRecord& out, int query, int index, ReadLog* log);
// What a whole read of a radio of `level` makes of the replies in log, into
// out (not reset first): every query such a read would send, in its order,
// parsed from the latest reply to it in log. false when a reply the read
// would need is not in log or does not parse.
bool replay_read(const ReadLog& log, char level, RadioRecord& out);

// The radio alphabet: a display code character from the wire ("0".."?"),
// mapped onto "0123456789AbchE_"; 0 when c is not in the alphabet.
char display_from_radio(char c);
