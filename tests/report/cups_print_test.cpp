// Printing through a real CUPS server that the test starts itself: its own
// configuration, spool and logs in a scratch folder, on a free port of the
// loopback, stopped at the end. The report goes to a PDF queue (the cups-pdf
// backend when the test runs as root; otherwise cups-pdf's driver on a file
// device, whose PostScript the test turns into PDF) and the PDF's text is
// read back with pdftotext. Queues that are stopped, refuse jobs, are over
// their job quota, or do not exist, and a server that is down or silent,
// give their messages. One test runs the built program in tmux, its printer
// taken from the settings file.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/files.h"
#include "config/record.h"
#include "forms/commands.h"
#include "forms/file_dialog.h"
#include "forms/working.h"
#include "platform/options.h"
#include "report/printer_cups.h"
#include "report/report.h"
#include "support/form_helpers.h"
#include "support/harness.h"
#include "support/tmux_session.h"

namespace fs = std::filesystem;

namespace {

constexpr int ACK = KEY_F2;  // acknowledges a message

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_all(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Runs a command through the shell; its output goes to log. The exit status.
int run(const std::string& command, const std::string& log) {
    const std::string line = command + " >>" + log + " 2>&1";
    int r = std::system(line.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

bool have(const char* path) { return access(path, X_OK) == 0; }

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool port_answers(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// A scratch CUPS server with the queues the tests print to.
class CupsServer {
public:
    std::string dir;      // scratch folder, the server's working directory
    std::string server;   // "127.0.0.1:PORT"
    std::string skip;     // why the server could not be had; empty when it runs
    std::string pdf_dir;  // where the PDF queue's files appear
    int port = -1;

    void start();
    void stop();
    std::string log_tail() const {
        std::string text = read_all(dir + "/log/error_log");
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }
    int admin(const std::string& tool, const std::string& args) {
        return run("/usr/sbin/" + tool + " -h " + server + " " + args, dir + "/log/admin");
    }

private:
    pid_t pid_ = -1;
    bool add_pdf_queue();
    bool add_full_queue();
};

// A queue whose job quota a first job has used up: it is ready, and refuses
// to create the next job.
bool CupsServer::add_full_queue() {
    write_all(dir + "/big.txt", std::string(4096, 'x') + "\n");
    return admin("lpadmin", "-p full -E -v file:///dev/null -o job-quota-period=604800 "
                            "-o job-k-limit=1") == 0 &&
           run("/usr/bin/lp -h " + server + " -d full " + dir + "/big.txt", dir + "/log/admin") == 0;
}

void CupsServer::start() {
    if (!have("/usr/sbin/cupsd")) {
        skip = "cupsd is not installed (Debian package cups)";
        return;
    }
    if (!have("/usr/sbin/lpadmin") || !have("/usr/bin/pdftotext")) {
        skip = "lpadmin or pdftotext is missing (Debian packages cups-client, poppler-utils)";
        return;
    }
    char tmpl[] = "/tmp/zcups.XXXXXX";
    if (!mkdtemp(tmpl)) {
        skip = "no scratch folder under /tmp";
        return;
    }
    dir = tmpl;
    chmod(dir.c_str(), 0755);  // the server's filters run as another user when it runs as root
    for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log", "pdfout", "pdfspool", "pdflog"})
        fs::create_directories(dir + "/" + sub);
    chmod((dir + "/tmp").c_str(), 01777);
    chmod((dir + "/pdfspool").c_str(), 0751);
    port = free_port();
    server = "127.0.0.1:" + std::to_string(port);
    write_all(dir + "/etc/cups-files.conf", "ServerRoot " + dir + "/etc\n" + "RequestRoot " + dir + "/spool\n" +
                                                "TempDir " + dir + "/tmp\n" + "CacheDir " + dir + "/cache\n" +
                                                "StateDir " + dir + "/state\n" + "ErrorLog " + dir +
                                                "/log/error_log\n" + "AccessLog " + dir + "/log/access_log\n" +
                                                "PageLog " + dir + "/log/page_log\n" + "FileDevice Yes\n");
    write_all(dir + "/etc/cupsd.conf",
              "Listen " + server +
                  "\n"
                  "LogLevel debug\n"
                  "Browsing Off\n"
                  "WebInterface No\n"
                  "DefaultAuthType None\n"
                  "ErrorPolicy abort-job\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");

    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
        if (chdir(dir.c_str()) != 0) _exit(127);
        FILE* out = std::freopen((dir + "/log/stdout").c_str(), "w", stdout);
        if (out) dup2(fileno(stdout), 2);
        execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (dir + "/etc/cupsd.conf").c_str(), "-s",
              (dir + "/etc/cups-files.conf").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!port_answers(port)) {
        int st;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            skip = "cupsd could not be started here: " + read_all(dir + "/log/stdout") + log_tail();
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            skip = "cupsd did not answer on " + server + " within 15 seconds";
            stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!add_pdf_queue() || admin("lpadmin", "-p stopped -E -v file:///dev/null") != 0 ||
        admin("cupsdisable", "stopped") != 0 || admin("lpadmin", "-p refusing -E -v file:///dev/null") != 0 ||
        admin("cupsreject", "refusing") != 0 || !add_full_queue() || admin("lpadmin", "-d pdf") != 0) {
        skip = "the test queues could not be set up: " + read_all(dir + "/log/admin");
        stop();
    }
}

// The PDF queue. As root: the cups-pdf backend, its output, spool and log
// folders relative to the server's working directory (cups-pdf reads its
// settings from the queue's PPD after its own file, and a PPD value cannot
// hold a slash); its PDF goes through PostScript rendered by pdftocairo,
// whose fonts keep their text. As another user, which cups-pdf refuses to
// run for: the same driver on a file device.
bool CupsServer::add_pdf_queue() {
    if (getuid() == 0) {
        const char* ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd";
        if (!have("/usr/lib/cups/backend/cups-pdf") || access(ppd, R_OK) != 0) {
            skip = "cups-pdf is not installed (Debian package printer-driver-cups-pdf)";
            return false;
        }
        std::string text = read_all(ppd);
        const char* values[][2] = {
            {"Out", "pdfout"}, {"Spool", "pdfspool"}, {"Log", "pdflog"}, {"TitlePref", "1"}, {"Label", "0"}};
        for (auto& v : values)
            text += std::string("*OpenUI *") + v[0] + "/" + v[0] + ": PickOne\n*Default" + v[0] + ": " + v[1] + "\n*" +
                    v[0] + " x/x: \"\"\n*CloseUI: *" + v[0] + "\n";
        write_all(dir + "/pdf.ppd", text);
        pdf_dir = dir + "/pdfout";
        return admin("lpadmin",
                     "-p pdf -E -v cups-pdf:/ -o pdftops-renderer-default=pdftocairo -P " + dir + "/pdf.ppd") == 0;
    }
    // The same driver on a file device gives the PostScript that cups-pdf
    // would turn into PDF; the test turns it into PDF as cups-pdf does.
    const char* ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd";
    if (access(ppd, R_OK) != 0 || !have("/usr/bin/ps2pdf")) {
        skip = "cups-pdf's driver or ps2pdf is missing (printer-driver-cups-pdf, ghostscript)";
        return false;
    }
    pdf_dir = dir + "/pdfout";
    return admin("lpadmin",
                 "-p pdf -E -v file://" + pdf_dir + "/report.ps -o pdftops-renderer-default=pdftocairo -P " + ppd) == 0;
}

void CupsServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int st;
        for (int i = 0; i < 100 && waitpid(pid_, &st, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(pid_, &st, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
    }
    pid_ = -1;
    if (!dir.empty() && !std::getenv("ZEPRAD_KEEP_CUPS")) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

struct Job {
    int id = 0;
    std::string title;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
};

// The newest job of the queue once it has ended (or the last seen after
// the time limit).
Job last_job(const std::string& queue) {
    Job result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        cups_job_t* jobs = nullptr;
        int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < n; ++i)
            if (jobs[i].id > result.id || (jobs[i].id == result.id)) {
                result.id = jobs[i].id;
                result.title = jobs[i].title ? jobs[i].title : "";
                result.state = jobs[i].state;
            }
        cupsFreeJobs(n, jobs);
        if (result.id > 0 && result.state >= IPP_JSTATE_CANCELED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return result;
}

int job_count(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, jobs);
    return n;
}

// The text of the one PDF in folder, by pdftotext with the page layout kept.
std::string pdf_text(const std::string& folder, std::string* file) {
    std::vector<fs::path> pdfs;
    // The backend may still be writing when the job has been marked done.
    for (int i = 0; i < 100 && pdfs.empty(); ++i) {
        for (auto& e : fs::directory_iterator(folder)) {
            if (e.file_size() == 0) continue;
            if (e.path().extension() == ".pdf") pdfs.push_back(e.path());
            if (e.path().extension() == ".ps") {
                fs::path pdf = e.path();
                pdf.replace_extension(".pdf");
                if (run("ps2pdf " + e.path().string() + " " + pdf.string(), "/dev/null") != 0) return "(ps2pdf failed)";
                pdfs.push_back(pdf);
            }
        }
        if (pdfs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pdfs.size() != 1) return "(" + std::to_string(pdfs.size()) + " PDF files)";
    *file = pdfs[0].filename().string();
    std::string out = pdfs[0].string() + ".txt";
    if (run("pdftotext -layout " + pdfs[0].string() + " " + out, "/dev/null") != 0) return "(pdftotext failed)";
    return read_all(out);
}

// Lines without their ends and with every run of blanks made one blank,
// empty lines and page breaks dropped.
std::vector<std::string> normalised_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    auto flush = [&] {
        std::string out;
        for (char c : line) {
            if (c == ' ' || c == '\t') {
                if (!out.empty() && out.back() != ' ') out.push_back(' ');
            } else if (c != '\r' && c != '\f') {
                out.push_back(c);
            }
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        if (!out.empty() && out.front() == ' ') out.erase(0, 1);
        if (!out.empty()) lines.push_back(out);
        line.clear();
    };
    for (char c : text) {
        if (c == '\n')
            flush();
        else
            line.push_back(c);
    }
    flush();
    return lines;
}

// A configuration whose report has several sections and some channels.
void sample_configuration() {
    std::strcpy(RadioData.modelName, "V460");
    RadioData.synthStepKHz = 6.25;
    cfg.selectedModel = 1;
    RadioData.channelCount = 4;
}

class CupsPrint : public ::testing::Test {
protected:
    static CupsServer* server;

    static void SetUpTestSuite() {
        server = new CupsServer;
        server->start();
    }
    static void TearDownTestSuite() {
        server->stop();
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server->skip.empty()) GTEST_SKIP() << server->skip;
        unsetenv("LPDEST");
        unsetenv("PRINTER");
        setenv("CUPS_SERVER", server->server.c_str(), 1);
        cupsSetServer(server->server.c_str());
        cupsSetEncryption(HTTP_ENCRYPTION_NEVER);
    }
    void TearDown() override {
        if (HasFailure() && server && server->skip.empty())
            std::fprintf(stderr, "--- cupsd log (end)\n%s\n", server->log_tail().c_str());
    }
};

CupsServer* CupsPrint::server = nullptr;

struct ReadyCase {
    const char* name;
    const char* target;
    const char* file_name;  // as last entered in the file dialogue
    const char* title;      // the job's title
};

class CupsPrintToPdf : public CupsPrint, public ::testing::WithParamInterface<ReadyCase> {};

// The whole report reaches the PDF, in one job with the expected title, and
// the program shows no message.
TEST_P(CupsPrintToPdf, ReportTextIsInThePdf) {
    const ReadyCase& c = GetParam();
    Harness h;
    h.start();
    sample_configuration();
    std::strcpy(filename_buffer(), c.file_name);
    program_options().printer = c.target;
    const std::string report = report_text(RadioData);
    const int jobs_before = job_count("pdf");
    for (auto& e : fs::directory_iterator(server->pdf_dir)) fs::remove_all(e.path());
    ASSERT_TRUE(h.call([] { print_report(); }));
    EXPECT_TRUE(waited_messages(h).empty()) << h.screen();
    EXPECT_EQ(h.beeps(), 0);

    const Job job = last_job("pdf");
    ASSERT_GT(job.id, 0) << "no job reached the queue";
    EXPECT_EQ(job.title, c.title);
    ASSERT_EQ(job.state, IPP_JSTATE_COMPLETED) << "job " << job.id << " ended in state " << job.state;
    EXPECT_EQ(job_count("pdf"), jobs_before + 1);
    std::string file;
    const std::string text = pdf_text(server->pdf_dir, &file);
    EXPECT_EQ(normalised_lines(text), normalised_lines(report)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CupsPrintToPdf,
    ::testing::Values(ReadyCase{"named_queue_with_file_name", "cups:pdf", "FLEET.DAT", "FLEET.DAT"},
                      ReadyCase{"default_destination_without_file_name", "cups", "", "ZEPRAD report"},
                      ReadyCase{"pattern_is_no_title", "cups:pdf", "*.*", "ZEPRAD report"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    const char* target;
    const char* message;
    bool beep;
};

class CupsPrintRefused : public CupsPrint, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CupsPrintRefused, GivesItsMessageAndPrintsNothing) {
    const RefusedCase& c = GetParam();
    Harness h;
    h.start();
    sample_configuration();
    program_options().printer = c.target;
    h.key(ACK);
    const std::string queue = cups_queue_of(c.target);
    const int jobs_before = job_count(queue), pdf_jobs_before = job_count("pdf");
    ASSERT_TRUE(h.call([] { print_report(); }));
    EXPECT_EQ(waited_messages(h), std::vector<std::string>{c.message});
    EXPECT_EQ(h.beeps(), c.beep ? 1 : 0);
    EXPECT_EQ(job_count(queue), jobs_before);  // -1 for a queue that does not exist
    EXPECT_EQ(job_count("pdf"), pdf_jobs_before);
}

INSTANTIATE_TEST_SUITE_P(Queues, CupsPrintRefused,
                         ::testing::Values(RefusedCase{"stopped", "cups:stopped", "Printer not ready", false},
                                           RefusedCase{"refusing_jobs", "cups:refusing", "Printer not ready", false},
                                           RefusedCase{"missing", "cups:nosuch", "Printer not ready", false},
                                           RefusedCase{"job_over_the_quota", "cups:full", PRINT_FAILED_MESSAGE, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that is down, or takes the connection and never answers, costs
// a few seconds and gives "Printer not ready".
TEST_F(CupsPrint, UnreachableServerIsNotReadyWithinSeconds) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent server" : "nothing listening");
        int listener = -1;
        int port = free_port();
        if (silent) {
            listener = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            ASSERT_EQ(listen(listener, 4), 0);  // connections wait in the backlog, unanswered
        }
        const std::string where = "127.0.0.1:" + std::to_string(port);
        cupsSetServer(where.c_str());
        Harness h;
        h.start();
        sample_configuration();
        program_options().printer = "cups:pdf";
        h.key(ACK);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(h.call([] { print_report(); }));
        const auto seconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() /
            1000.0;
        EXPECT_EQ(waited_messages(h), std::vector<std::string>{"Printer not ready"});
        EXPECT_LT(seconds, 8.0);
        if (listener >= 0) close(listener);
    }
    cupsSetServer(server->server.c_str());
}

// The built program in a terminal, with its printer from the settings file
// and the server from CUPS_SERVER: a loaded file printed from the Utility
// menu arrives as one job titled with the file's name, the report inside.
TEST_F(CupsPrint, BuiltProgramPrintsALoadedFileFromTheMenu) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    ScratchDir scratch;
    {
        Harness h;
        h.start();
        sample_configuration();
        ASSERT_TRUE(save_data_file(scratch.path + "/FLEET.DAT", RadioData).ok());
    }
    fs::create_directories(scratch.path + "/config/zeprad");
    write_all(scratch.path + "/config/zeprad/config.toml", "printer = \"cups:pdf\"\n");
    for (auto& e : fs::directory_iterator(server->pdf_dir)) fs::remove_all(e.path());
    const int jobs_before = job_count("pdf");
    TmuxSession s(80, 25, {ZEPRAD_BINARY}, scratch.path, "tmux-256color", "C.UTF-8",
                  {"CUPS_SERVER=" + server->server, "XDG_CONFIG_HOME=" + scratch.path + "/config"});
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.wait_for(".. press any key ..")) << s.capture();
    s.send({"-l", "x"});
    ASSERT_TRUE(s.wait_for(" load a file ")) << s.capture();
    s.send({"Enter"});
    ASSERT_TRUE(s.wait_for("Enter filename")) << s.capture();
    s.send({"F3"});
    s.send({"-l", "FLEET.DAT"});
    s.send({"Enter"});
    ASSERT_TRUE(s.wait_for("file has been successfully read")) << s.capture();
    s.send({"-l", "x"});
    // Utility / print
    s.send({"Left", "Left", "Down", "Enter"});
    const Job job = last_job("pdf");
    ASSERT_GT(job.id, 0) << s.capture();
    EXPECT_EQ(job.title, "FLEET.DAT");
    EXPECT_EQ(job.state, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(job_count("pdf"), jobs_before + 1);
    std::string file;
    const std::string text = pdf_text(server->pdf_dir, &file);
    EXPECT_NE(text.find("Radio model                 : V460"), std::string::npos) << text;
    EXPECT_NE(text.find("Channels                    : 4"), std::string::npos) << text;
    s.send({"Escape"});
    ASSERT_TRUE(s.wait_for(" exit ")) << s.capture();
    s.send({"Enter"});
    EXPECT_EQ(s.exit_status(), 0) << s.capture();
}

TEST(CupsTarget, NamesAndQueues) {
    struct Case {
        const char* target;
        bool cups;
        const char* queue;
    };
    for (const Case& c : {Case{"cups", true, ""}, Case{"cups:office", true, "office"}, Case{"cups:", true, ""},
                          Case{"/dev/lp0", false, ""}, Case{"cupsfile.txt", false, ""}, Case{"./cups", false, ""}}) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(is_cups_target(c.target), c.cups);
        EXPECT_EQ(cups_queue_of(c.target), c.queue);
    }
}

}  // namespace

// The command line's report to a spooler queue: one job titled with the
// file's name, the report inside, exit 0; a missing queue exits 1 with
// "Printer not ready" and sends nothing.
TEST_F(CupsPrint, CommandLineReportGoesToTheQueue) {
    ScratchDir scratch;
    {
        Harness h;
        h.start();
        sample_configuration();
        ASSERT_TRUE(save_data_file(scratch.path + "/FLEET.DAT", RadioData).ok());
    }
    for (auto& e : fs::directory_iterator(server->pdf_dir)) fs::remove_all(e.path());
    const int jobs_before = job_count("pdf");
    const std::string run = "cd '" + scratch.path + "' && XDG_CONFIG_HOME='" + scratch.path + "' CUPS_SERVER='" +
                            server->server + "' '" + ZEPRAD_BINARY + "' report FLEET.DAT --printer ";
    EXPECT_EQ(std::system((run + "cups:pdf 2>/dev/null").c_str()), 0);
    const Job job = last_job("pdf");
    ASSERT_GT(job.id, 0);
    EXPECT_EQ(job.title, "FLEET.DAT");
    EXPECT_EQ(job.state, IPP_JSTATE_COMPLETED);
    std::string file;
    const std::string text = pdf_text(server->pdf_dir, &file);
    EXPECT_NE(text.find("Radio model                 : V460"), std::string::npos) << text;

    const std::string err = scratch.path + "/err.txt";
    const int status = std::system((run + "cups:no-such-queue 2>'" + err + "'").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream in(err);
    std::stringstream said;
    said << in.rdbuf();
    EXPECT_NE(said.str().find("Printer not ready"), std::string::npos) << said.str();
    EXPECT_EQ(job_count("pdf"), jobs_before + 1);
}
