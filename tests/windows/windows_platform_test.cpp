// The Windows build's own parts, on the real Windows calls (under Wine): the
// digest from CNG, files by their wide names and in binary mode, the atomic
// save with MoveFileExW, the settings and state folders, the COM port names,
// the store on SQLite, and the refusal of network serial lines.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/file_io.h"
#include "config/files.h"
#include "config/layout.h"
#include "config/record.h"
#include "platform/errno_text.h"
#include "platform/folder_listing.h"
#include "platform/settings.h"
#include "platform/system_paths.h"
#include "platform/text_input.h"
#include "platform/wide_text.h"
#include "radio/demo_config.h"
#include "radio/port_address.h"
#include "radio/serial_windows.h"
#include "store/store.h"

namespace {

// A scratch folder of the test's own, removed afterwards.
struct Scratch {
    std::string path;
    // GetTempPathW ends its path with a backslash, so the name is appended without one. The
    // process id keeps concurrent programs apart and the tick count separates folders within one.
    // Ticks advance in steps of several milliseconds, so two live at once could get the same name:
    // keep one per scope, as the tests here do.
    Scratch() {
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH, base);
        path = narrow(base) + "zeprad-wtest-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount64());
        // ASSERT_TRUE cannot be used in a constructor, so a failure here is reported but the test
        // body still runs.
        EXPECT_TRUE(CreateDirectoryW(widen(path).c_str(), nullptr));
    }
    ~Scratch() {
        // With an error_code remove_all reports a failed deletion instead of throwing, and an
        // exception leaving a destructor would end the whole program.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(widen(path)), ec);
    }
    std::string file(const std::string& name) const { return path + "\\" + name; }
    std::vector<std::string> names() const { return matching_files(path, "*"); }
};

// Reads through the C runtime rather than the file functions under test. "rb" keeps CR LF pairs
// and 0x1A bytes as stored. A file that cannot be opened yields a text no test expects, so the
// comparison fails and shows why.
std::string read_bytes(const std::string& path) {
    std::FILE* f = ::_wfopen(widen(path).c_str(), L"rb");
    if (!f) return "(cannot open)";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

}  // namespace

TEST(WindowsDigest, Sha256FromCngMatchesTheStandardVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The long input is 1,000,000 / 64 = 15,625 full SHA-256 blocks, so it also covers hashing far
    // beyond the single block that "abc" needs.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(store_sha256(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(WindowsFiles, ADataFileIsItsBytesWithNoLineEndTranslation) {
    Scratch dir;
    RadioRecord r;
    demo_record(r);  // a V460 of a small fleet
    // Every byte value, among them LF, CR and Ctrl-Z, goes through as it is.
    const std::string path = dir.file("radio.dat");
    ASSERT_TRUE(save_data_file(path, r).ok());
    const std::string bytes = read_bytes(path);
    // In text mode each LF would be written as CR LF, making the file one byte longer per LF.
    EXPECT_EQ(bytes.size(), DATA_FILE_SIZE);
    const auto image = encode_record(r);
    EXPECT_EQ(bytes, std::string(image.begin(), image.end()));
    // Starts from the defaults, not from r, so that a match below has to come from the file. The
    // records are compared through their encoded images.
    RadioRecord back;
    default_record(back);
    const LoadResult loaded = load_data_file(path, back);
    ASSERT_TRUE(loaded.ok()) << loaded.reason();
    const auto again = encode_record(back);
    EXPECT_EQ(std::string(again.begin(), again.end()), bytes);
}

TEST(WindowsFiles, ANameInAnyScriptRoundTrips) {
    Scratch dir;
    // The name is UTF-8. A hex escape takes in every hex digit after it, so the character
    // following one must not be 0-9 or a-f.
    const std::string name = "\xce\xa9mega-\xc3\x9f-\xe6\x97\xa5\xe6\x9c\xac.toml";  // Ωmega-ß-日本
    // The space after \x1a is needed: without it the escape would swallow the "e" of "end". Text
    // mode would turn CR LF into LF on reading and stop at the 0x1A.
    const std::string text = "line one\nline two\r\n\x1a end";
    ASSERT_TRUE(fio_save_atomic(dir.file(name), text.data(), text.size()).ok());
    EXPECT_EQ(dir.names(), std::vector<std::string>{name});
    const TextInput in = read_text_input(dir.file(name));
    ASSERT_EQ(in.status, TextInputStatus::Read) << in.reason();
    EXPECT_EQ(in.text, text);
}

TEST(WindowsFiles, TheAtomicSaveKeepsTheOldFileOnEveryFailure) {
    struct Case {
        const char* what;
        FileFaults faults;
        bool mayReplace;
    };
    FileFaults shortWrite;
    shortWrite.shortWriteAfter = 3;
    FileFaults syncFails;
    syncFails.syncFails = true;
    FileFaults renameFails;
    renameFails.renameFails = true;
    // The last case injects no fault: there the save must fail only because out.txt exists and
    // mayReplace is false.
    const Case cases[] = {
        {"a short write", shortWrite, true},
        {"a failed flush", syncFails, true},
        {"a failed rename", renameFails, true},
        {"no replacing", FileFaults{}, false},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that a file left by one cannot show up in the listing of
        // the next.
        Scratch dir;
        const std::string path = dir.file("out.txt");
        ASSERT_TRUE(fio_save_atomic(path, "old", 3).ok());
        SaveOptions options;
        // Only a pointer is handed over; the faults live in cases, which outlasts the call.
        options.faults = &c.faults;
        options.mayReplace = c.mayReplace;
        const SaveOutcome saved = fio_save_atomic(path, "a new text", 10, options);
        EXPECT_FALSE(saved.ok()) << c.what;
        EXPECT_NE(saved.error, 0) << c.what;
        EXPECT_EQ(read_bytes(path), "old") << c.what;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"}) << c.what << ": a temporary file was left";
    }
}

TEST(WindowsFiles, TheSaveReplacesAFileWholeAndRefusesAFolder) {
    Scratch dir;
    const std::string path = dir.file("out.txt");
    ASSERT_TRUE(fio_save_atomic(path, "old text", 8).ok());
    // The second text is shorter on purpose: written over the first in place without truncating,
    // "new" on "old text" would leave "new text".
    ASSERT_TRUE(fio_save_atomic(path, "new", 3).ok());
    EXPECT_EQ(read_bytes(path), "new");
    ASSERT_TRUE(CreateDirectoryW(widen(dir.file("sub")).c_str(), nullptr));
    const SaveOutcome onFolder = fio_save_atomic(dir.file("sub"), "x", 1);
    EXPECT_FALSE(onFolder.ok());
    EXPECT_EQ(onFolder.error, EISDIR);
}

TEST(WindowsFiles, TheSystemsDevicesAreToldApartFromFiles) {
    struct Case {
        const char* path;
        bool device;
    };
    const Case cases[] = {
        {"NUL", true},          {"nul.txt", true},     {"COM1", true},   {"C:\\logs\\LPT2", true},
        {"\\\\.\\COM12", true}, {"report.txt", false}, {"COM10", false}, {"console.log", false},
    };
    for (const Case& c : cases) EXPECT_EQ(fio_is_device(c.path), c.device) << c.path;
}

TEST(WindowsFiles, TheFolderOfAPath) {
    struct Case {
        const char* path;
        const char* dir;
    };
    // The root keeps its backslash because "C:" alone means the current folder of drive C, which
    // is the right answer for "C:radio.dat".
    const Case cases[] = {
        {"C:\\data\\radio.dat", "C:\\data"},
        {"C:\\radio.dat", "C:\\"},
        {"radio.dat", "."},
        {"sub/radio.dat", "sub"},
        {"C:radio.dat", "C:"},
        {"\\radio.dat", "\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(fio_dirname(c.path), c.dir) << c.path;
}

TEST(WindowsPaths, SettingsInAppDataAndStateInLocalAppData) {
    // These replace, for the whole process, the values test_home set before main.
    _putenv_s("APPDATA", "C:\\Users\\ann\\AppData\\Roaming");
    _putenv_s("LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local");
    EXPECT_EQ(settings_file_path(), "C:\\Users\\ann\\AppData\\Roaming\\zeprad\\config.toml");
    EXPECT_EQ(state_file_path("zeprad.sqlite"), "C:\\Users\\ann\\AppData\\Local\\zeprad\\zeprad.sqlite");
    EXPECT_EQ(default_store_url(), "sqlite:C:\\Users\\ann\\AppData\\Local\\zeprad\\zeprad.sqlite");
    Settings some;
    some.path = settings_file_path();
    EXPECT_NE(describe_settings(some, shown_setting)
                  .find("State folder: C:\\Users\\ann\\AppData\\Local\\zeprad (the default store"),
              std::string::npos)
        << describe_settings(some, shown_setting);
    // An empty value makes _putenv_s remove the variable, so this is the case of APPDATA not being
    // set.
    _putenv_s("APPDATA", "");
    EXPECT_EQ(settings_file_path(), "");
    Settings none;
    EXPECT_NE(describe_settings(none, shown_setting).find("none (APPDATA is not set)"), std::string::npos);
}

TEST(WindowsPorts, ComNamesInEveryFormLeadToOnePort) {
    struct Case {
        const char* text;
        const char* device;
        const char* stem;
    };
    const Case cases[] = {
        {"COM3", "\\\\.\\COM3", "COM3"},
        {"com3", "\\\\.\\COM3", "COM3"},
        {"\\\\.\\COM12", "\\\\.\\COM12", "COM12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowsSerialDevice::device_name(c.text), c.device) << c.text;
        const PortAddress a = PortAddress::parse(c.text);
        EXPECT_EQ(a.kind(), PortKind::Device) << c.text;
        EXPECT_EQ(a.stem(), c.stem) << c.text;
        // Rebuilds the plain name from the stem: "COM12" without its first three letters is "12",
        // giving "COM12" again. All spellings must compare equal to it.
        EXPECT_TRUE(a.same_port(PortAddress::parse("COM" + std::string(c.stem).substr(3)))) << c.text;
    }
    // Guards against a same_port that accepts everything, which the loop above would not notice.
    EXPECT_FALSE(PortAddress::parse("COM3").same_port(PortAddress::parse("COM4")));
}

TEST(WindowsPorts, AMissingPortIsNoDeviceAndANetworkLineIsRefused) {
    // Relies on the machine having no port with this high number.
    WindowsSerialDevice missing("COM250");
    std::string reason;
    EXPECT_EQ(missing.open(LineParams{}, &reason), DeviceStatus::NoDevice);
    EXPECT_EQ(reason, errno_text(ENOENT));
    // A device object is made even for a network address; the refusal comes from open, with its
    // reason.
    auto remote = make_port_device("rfc2217://bench2:4001");
    reason.clear();
    EXPECT_NE(remote->open(LineParams{}, &reason), DeviceStatus::Ok);
    EXPECT_NE(reason.find("not available in the Windows build"), std::string::npos) << reason;
}

TEST(WindowsStore, SqliteStoreInAFolderWithAUnicodeName) {
    // Declared before the store, so it is destroyed after it: Windows may refuse to delete a
    // database file that is still open.
    Scratch dir;
    const std::string url = "sqlite:" + dir.file("st\xc3\xa4tion") + "\\zeprad.sqlite";
    StoreStatus status;
    auto store = Store::open(url, StoreOpenOptions{}, &status);
    ASSERT_TRUE(store) << status.message;
    // All line feeds: any line-end translation on the way in or out would change every byte
    // position and the length.
    const std::string image(DATA_FILE_SIZE, '\n');
    std::string sha;
    ASSERT_TRUE(store->put_image(image, &sha).ok());
    // The returned key must be the plain digest of the image bytes, and the same key then fetches
    // them back.
    EXPECT_EQ(sha, store_sha256(image));
    std::string back;
    ASSERT_TRUE(store->get_image(sha, &back).ok());
    EXPECT_EQ(back, image);
}
