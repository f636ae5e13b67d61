// Any reply text to every query of the radio read: each single-reply query
// kind, and the channel, group, memory key and option byte sequences.
//
// Input: a selector byte (which query or sequence), a parameter byte (the
// channel or group count a sequence reads), then the bytes the radio sends,
// cut into one reply per command at each CR "." (a last piece without its
// end is a reply that never ends). Every byte the program sends is echoed.
// Whatever the replies hold, the values stored stay within their fields and
// lists, link.replyText stays terminated, and the report of what was read can be
// made.
#include <cstring>
#include <string>
#include <vector>

#include "config/layout.h"
#include "radio/read.h"
#include "radio_fuzz.h"
#include "report/report.h"
#include "forms/working.h"

using namespace radio_fuzz;

namespace {

// The single-reply queries of a whole read.
std::vector<const ReadQuery*> single_queries() {
    std::vector<const ReadQuery*> out;
    for (int i = 0; i < READ_QUERY_COUNT; i++)
        if (READ_QUERIES[i].count == ReadCount::One) out.push_back(&READ_QUERIES[i]);
    return out;
}
const std::vector<const ReadQuery*> QUERIES = single_queries();
const int QUERY_COUNT = static_cast<int>(QUERIES.size());

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int selector = data[0] % (QUERY_COUNT + 4);
    const int param = data[1];

    std::vector<std::string> replies;
    {
        std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
        size_t from = 0;
        for (;;) {
            size_t end = stream.find("\r.", from);
            if (end == std::string::npos) {
                if (from < stream.size()) replies.push_back(stream.substr(from));
                break;
            }
            replies.push_back(stream.substr(from, end + 2 - from));
            from = end + 2;
        }
    }

    NoticeKeys keys;
    ScriptLine line;
    InstantClock clock;
    fresh_link_program(keys, line, clock);
    FuzzLink link;
    size_t next = 0;
    line.on_write = [&](ScriptLine& l, uint8_t b) {
        l.push(std::string(1, static_cast<char>(b)));
        if (b == '\r' && next < replies.size()) l.push(replies[next++]);
    };
    if (com_open(link, 1) != DeviceStatus::Ok) finding("the scripted port did not open");

    int ok = 0;
    try {
        if (selector < QUERY_COUNT) {
            ok = link_query(link, ReadbackData, QUERIES[selector]->id, QUERIES[selector]->waitMs);
        } else if (selector == QUERY_COUNT) {
            ReadbackData.channelCount = static_cast<int16_t>(param % MAX_CHANNELS + 1);
            ok = read_channels(link, ReadbackData);
        } else if (selector == QUERY_COUNT + 1) {
            ReadbackData.groupCount = static_cast<int16_t>(param % (MAX_GROUPS + 1));
            ok = read_groups(link, ReadbackData);
        } else if (selector == QUERY_COUNT + 2) {
            ok = read_memory_keys(link, ReadbackData);
        } else {
            ok = read_option_bytes(link, ReadbackData);
        }
    } catch (const KeysExhausted&) { finding("a reply made the read ask for keys without end"); }
    check_readback_bounds(ReadbackData);
    if (ok && selector < QUERY_COUNT && QUERIES[selector]->id == WireQuery::Identity) {
        // A read that succeeds names a model of the table.
        const ModelRow* row = model_row(model_index(ReadbackData.modelName));
        if (!row) finding("I: the model read is not in the model table");
        const ModelRow& m = *row;
        if (ReadbackData.synthStepKHz != m.step1KHz && ReadbackData.synthStepKHz != m.step2KHz)
            finding("I: synthStepKHz is not a step of the model");
    }
    if (link.replyText[REPLY_TEXT_SIZE] != '\0') finding("replyText unterminated");
    end_link_program(link, line);
    // What a read run would make of it: the working configuration, printed.
    for (int b : {1, 2, 5, 4, 6}) copy_block(RadioData, ReadbackData, b);
    (void)report_text(RadioData);
    return 0;
}
