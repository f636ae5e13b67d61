// Exit hooks and the handlers that run them when the program ends by a
// signal or by exit(). The signal cases run in a forked child, which dies
// of the signal; the parent reads what the hooks wrote to a pipe.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/exit_hooks.h"

namespace {

std::string ran;  // in-process cases: which hooks ran, in order

template <char C>
void note() {
    ran.push_back(C);
}

int pipe_out = -1;  // child cases: where the hooks write

template <char C>
void write_mark() {
    const char c = C;
    ssize_t ignored = write(pipe_out, &c, 1);
    (void)ignored;
}

void restore_mark() { write_mark<'R'>(); }

// A real access fault: a store into a read-only page.
void fault() {
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// Index-numbered hooks for filling the table.
template <int N>
void numbered() {
    ran.push_back(static_cast<char>('a' + N));
}
template <int... N>
constexpr auto make_hooks(std::integer_sequence<int, N...>) {
    return std::array<void (*)(), sizeof...(N)>{&numbered<N>...};
}

struct ChildResult {
    std::string marks;
    bool signalled = false;
    int signal = 0;
    int exit_code = -1;
};

// Runs `body` in a child that has the handlers installed and hooks A then B
// registered.
template <class F>
ChildResult in_child(F body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        pipe_out = fds[1];
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);  // no core files from the crash cases
        body();
        _exit(99);
    }
    close(fds[1]);
    ChildResult r;
    char buf[64];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.marks.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.signalled = WIFSIGNALED(status);
    if (r.signalled) r.signal = WTERMSIG(status);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

void install_with_two_hooks() {
    install_exit_handlers(restore_mark);
    add_exit_hook(write_mark<'A'>);
    add_exit_hook(write_mark<'B'>);
}

}  // namespace

TEST(ExitHooks, RunNewestFirstOnceAndNotWhenRemoved) {
    ran.clear();
    EXPECT_TRUE(add_exit_hook(note<'1'>));
    EXPECT_TRUE(add_exit_hook(note<'2'>));
    EXPECT_TRUE(add_exit_hook(note<'3'>));
    EXPECT_TRUE(add_exit_hook(note<'2'>));  // already there: still one entry
    remove_exit_hook(note<'1'>);
    remove_exit_hook(note<'9'>);  // never added: nothing happens
    EXPECT_TRUE(add_exit_hook(note<'4'>));
    run_exit_hooks();
    EXPECT_EQ(ran, "432");
    run_exit_hooks();  // each hook runs once
    EXPECT_EQ(ran, "432");
}

TEST(ExitHooks, AFullTableRefusesAndFreedEntriesAreReused) {
    ran.clear();
    constexpr auto hooks = make_hooks(std::make_integer_sequence<int, 17>{});
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(add_exit_hook(hooks[i])) << i;
    EXPECT_FALSE(add_exit_hook(hooks[16]));
    remove_exit_hook(hooks[3]);
    EXPECT_TRUE(add_exit_hook(hooks[16]));  // takes the freed entry, runs first
    run_exit_hooks();
    EXPECT_EQ(ran, "qponmlkjihgfecba");
    EXPECT_FALSE(add_exit_hook(nullptr));
}

TEST(ExitHooks, EverySignalRunsTheHooksThenTheRestoreAndEndsByThatSignal) {
    struct Case {
        const char* name;
        int signal;
        void (*raise_it)();
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, [] { raise(SIGTERM); }},
        {"SIGHUP", SIGHUP, [] { raise(SIGHUP); }},
        {"SIGINT", SIGINT, [] { raise(SIGINT); }},
        {"SIGQUIT", SIGQUIT, [] { raise(SIGQUIT); }},
        {"SIGSEGV from a bad access", SIGSEGV, [] { fault(); }},
        {"SIGBUS", SIGBUS, [] { raise(SIGBUS); }},
        {"SIGFPE", SIGFPE, [] { raise(SIGFPE); }},
        {"SIGABRT from abort()", SIGABRT, [] { std::abort(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult r = in_child([&] {
            install_with_two_hooks();
            c.raise_it();
        });
        EXPECT_TRUE(r.signalled);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.marks, "BAR");
    }
}

TEST(ExitHooks, ExitRunsHooksStillRegistered) {
    const ChildResult r = in_child([] {
        install_with_two_hooks();
        remove_exit_hook(write_mark<'A'>);  // let go normally
        std::exit(3);
    });
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.marks, "BR");
}

TEST(ExitHooks, ATerminationSignalIgnoredAtStartStaysIgnored) {
    // As under nohup: SIGHUP keeps being ignored, SIGTERM is handled.
    const ChildResult r = in_child([] {
        signal(SIGHUP, SIG_IGN);
        install_with_two_hooks();
        raise(SIGHUP);
        write_mark<'-'>();
        raise(SIGTERM);
    });
    EXPECT_TRUE(r.signalled);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.marks, "-BAR");
}

TEST(ExitHooks, AHookThatCrashesDoesNotStopTheOthers) {
    const ChildResult r = in_child([] {
        install_exit_handlers(restore_mark);
        add_exit_hook(write_mark<'A'>);
        add_exit_hook(fault);
        add_exit_hook(write_mark<'C'>);
        raise(SIGTERM);
    });
    // C, then the faulting hook; the fault runs what is left (A, the
    // restore) and ends the program.
    EXPECT_TRUE(r.signalled);
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_EQ(r.marks, "CAR");
}
