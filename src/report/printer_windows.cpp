// The printer on Windows, made from its target:
//  - "spool" (the default printer) or "spool:NAME" (the printer NAME): the
//    Windows spooler, each report one RAW job of plain text (OpenPrinterW,
//    StartDocPrinterW, WritePrinter), so that no driver reflows it;
//  - anything else is a file, created if missing, to which each report is
//    appended; ready when it can be opened. Files are binary: a report's
//    line ends are its own.
// There is no parallel port driver to ask for a status byte; a target is
// ready or cannot be reached.
#include <windows.h>

#include <winspool.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/errno_text.h"
#include "platform/wide_text.h"
#include "report/printer.h"
#include "report/printer_cups.h"

namespace {

constexpr const char* SPOOL = "spool";

bool is_spool_target(const std::string& target) {
    return target == SPOOL || target.rfind(std::string(SPOOL) + ":", 0) == 0;
}

// The printer's name: NAME of "spool:NAME", the default printer's for "spool".
std::wstring spool_printer(const std::string& target) {
    if (target.size() > 6) return widen(target.substr(6));
    DWORD n = 0;
    GetDefaultPrinterW(nullptr, &n);
    if (n == 0) return {};
    std::vector<wchar_t> name(n);
    if (!GetDefaultPrinterW(name.data(), &n)) return {};
    return name.data();
}

class SpoolPrinter : public Printer {
public:
    explicit SpoolPrinter(std::string target) : target_(std::move(target)) {}
    ~SpoolPrinter() override { close(); }
    SpoolPrinter(const SpoolPrinter&) = delete;
    SpoolPrinter& operator=(const SpoolPrinter&) = delete;

    int status() override {
        const std::wstring name = spool_printer(target_);
        HANDLE h = nullptr;
        if (name.empty() || !OpenPrinterW(const_cast<wchar_t*>(name.c_str()), &h, nullptr)) return -1;
        ClosePrinter(h);
        return PRINTER_READY_STATUS;
    }
    void initialise() override {}
    void set_job_title(const std::string& title) override { title_ = widen(title); }
    bool open() override {
        close();
        const std::wstring name = spool_printer(target_);
        if (name.empty() || !OpenPrinterW(const_cast<wchar_t*>(name.c_str()), &printer_, nullptr)) {
            printer_ = nullptr;
            return false;
        }
        const std::wstring title = title_.empty() ? widen(CUPS_DEFAULT_JOB_TITLE) : title_;
        DOC_INFO_1W doc{};
        doc.pDocName = const_cast<wchar_t*>(title.c_str());
        doc.pDatatype = const_cast<wchar_t*>(L"RAW");
        if (StartDocPrinterW(printer_, 1, reinterpret_cast<BYTE*>(&doc)) == 0) {
            ClosePrinter(printer_);
            printer_ = nullptr;
            return false;
        }
        in_doc_ = true;
        in_page_ = StartPagePrinter(printer_) != 0;
        return in_page_;
    }
    bool write(const char* data, size_t size) override {
        if (!in_page_) return false;
        while (size > 0) {
            const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
            DWORD written = 0;
            if (!WritePrinter(printer_, const_cast<char*>(data), chunk, &written) || written == 0) return false;
            data += written;
            size -= written;
        }
        return true;
    }
    bool close() override {
        if (printer_ == nullptr) return true;
        bool ok = true;
        if (in_page_) ok = EndPagePrinter(printer_) != 0 && ok;
        if (in_doc_) ok = EndDocPrinter(printer_) != 0 && ok;
        ok = ClosePrinter(printer_) != 0 && ok;
        printer_ = nullptr;
        in_doc_ = in_page_ = false;
        return ok;
    }

private:
    std::string target_;
    std::wstring title_;
    HANDLE printer_ = nullptr;
    bool in_doc_ = false, in_page_ = false;
};

class FilePrinter : public Printer {
public:
    explicit FilePrinter(std::string target) : target_(std::move(target)) {}
    ~FilePrinter() override { close(); }
    FilePrinter(const FilePrinter&) = delete;
    FilePrinter& operator=(const FilePrinter&) = delete;

    int status() override {
        std::FILE* f = ::_wfopen(widen(target_).c_str(), L"ab");
        if (!f) return -1;
        std::fclose(f);
        return PRINTER_READY_STATUS;
    }
    void initialise() override {}
    bool open() override {
        close();
        file_ = ::_wfopen(widen(target_).c_str(), L"ab");
        return told(file_ != nullptr);
    }
    bool write(const char* data, size_t size) override {
        return told(file_ != nullptr && std::fwrite(data, 1, size, file_) == size);
    }
    bool close() override {
        if (!file_) return true;
        const bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return told(ok && closed);
    }
    std::string failure() const override { return failure_; }

private:
    // Keep why a call failed (errno as the C library left it).
    bool told(bool ok) {
        if (ok)
            failure_.clear();
        else
            failure_ = errno != 0 ? errno_text(errno) : std::string("the file took nothing");
        return ok;
    }
    std::string target_;
    std::FILE* file_ = nullptr;
    std::string failure_;
};

}  // namespace

std::unique_ptr<Printer> make_printer(const std::string& target) {
    if (is_spool_target(target)) return std::make_unique<SpoolPrinter>(target);
    return std::make_unique<FilePrinter>(target);
}

std::string printer_target_problem(const std::string& target) {
    if (target.empty()) return "no printer is named";
    if (is_spool_target(target)) {
        if (spool_printer(target).empty()) return "there is no default printer";
        return SpoolPrinter(target).status() == PRINTER_READY_STATUS ? std::string() : "the printer cannot be opened";
    }
    const DWORD a = GetFileAttributesW(widen(target).c_str());
    if (a != INVALID_FILE_ATTRIBUTES) {
        if (a & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder";
        if (a & FILE_ATTRIBUTE_READONLY) return "the file may only be read";
        return std::string();
    }
    // A file made by the first report: its folder must be there.
    const size_t slash = target.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    const DWORD f = GetFileAttributesW(widen(folder).c_str());
    if (f == INVALID_FILE_ATTRIBUTES) return "the folder " + folder + " does not exist";
    if (!(f & FILE_ATTRIBUTE_DIRECTORY)) return folder + " is not a folder";
    return std::string();
}
