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

#include <cstdio>
#include <utility>
#include <vector>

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
        return file_ != nullptr;
    }
    bool write(const char* data, size_t size) override {
        return file_ != nullptr && std::fwrite(data, 1, size, file_) == size;
    }
    bool close() override {
        if (!file_) return true;
        const bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok && closed;
    }

private:
    std::string target_;
    std::FILE* file_ = nullptr;
};

}  // namespace

std::unique_ptr<Printer> make_printer(const std::string& target) {
    if (is_spool_target(target)) return std::make_unique<SpoolPrinter>(target);
    return std::make_unique<FilePrinter>(target);
}
