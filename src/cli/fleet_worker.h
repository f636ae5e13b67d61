// The worker of one port of a fleet, on its own thread: it runs the radio
// on its port (on a bench each radio connected to it in turn, waiting for
// the next), and tells the fleet what happens through PortReports. A radio
// that fails never holds up the others; whatever the worker meets ends its
// port only.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/fleet_board.h"
#include "cli/fleet_outcome.h"
#include "cli/notifier.h"

class DescriptorReserve;
class Transcript;

// What a port's worker tells the fleet, from the worker's thread.
class PortReports {
public:
    virtual ~PortReports() = default;
    // The port's phase, and what its line says.
    virtual void set_state(size_t port, PortPhase phase, const std::string& text) = 0;
    // From the notifier of the port's run.
    virtual void on_notice(size_t port, NoticeKind kind, std::string_view text) = 0;
    virtual void on_progress(size_t port, const ProgressStep& step) = 0;
    // A line of the fleet itself.
    virtual void say(const std::string& text, NoticeKind kind = NoticeKind::Status) = 0;
    // A transcript not kept: a warning of the fleet, and the run is not a success.
    virtual void log_warning(const std::string& text) = 0;
    // A radio ended: run (ran), or refused before it could be.
    virtual void radio_ended(Outcome out, bool ran) = 0;
    // The worker of the port has ended.
    virtual void worker_ended(size_t port) = 0;
};

// What a port holds in reserve while it waits for its run: the port itself,
// one for what the run reads or writes (the file, a backup) and one for its
// history line, and one for the transcript when there is one; for a port at
// this address (a remote line's device takes more).
int run_descriptors(const std::string& port);

// The transcript of a port: in the folder given when there are several
// ports (stem + ".log"), the name given itself for one.
std::string fleet_log_path(const std::string& log, bool folder, const std::string& stem);

// A radio that cannot be (or go on being) served: failed, with why.
Outcome refused_outcome(const CliRequest& request, size_t index, const std::string& port, int number,
                        const std::string& text);

class PortWorker {
public:
    // reserve: the descriptors the port's runs need, taken before. The
    // runs' messages are kept, not printed.
    PortWorker(const CliRequest& request, const RunContext& shared, size_t index, const PortState& state, bool folder,
               DescriptorReserve& reserve, PortReports& reports)
        : request_(request), shared_(shared), records_(shared.records), index_(index), port_(state.port),
          stem_(state.stem), folder_(folder), reserve_(reserve), reports_(reports) {}

    // The port's work, to its end (then PortReports::worker_ended).
    void run();

private:
    void work();
    // Probe the port about once a second (ZEPRAD_PROBE_MS) until a radio answers (answering)
    // or until none does; false when the fleet is to finish.
    bool wait_for_radio(bool answering);
    void run_radio(int number, Transcript* transcript);
    void refuse(int number, const std::string& text);

    const CliRequest& request_;
    const RunContext& shared_;  // the command's: its results' writer, its fleet session, its records
    CliStore* records_;
    size_t index_;
    std::string port_, stem_;
    bool folder_;
    DescriptorReserve& reserve_;
    PortReports& reports_;
    int done_ = 0;  // radios finished on the port
};
