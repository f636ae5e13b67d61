// The ports listing reads sysfs, /dev, /proc and the lock files. A scratch
// tree laid out as the kernel lays them out stands in for the machine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "cli_run.h"
#include "radio/ports.h"

namespace {

struct FakeMachine {
    ScratchDir dir;
    PortScanRoots roots;
    FakeMachine() {
        roots.sys = dir.path + "/sys";
        roots.dev = dir.path + "/dev";
        roots.proc = dir.path + "/proc";
        roots.locks = {dir.path + "/lock"};
        for (const char* d : {"/sys", "/sys/class", "/sys/class/tty", "/sys/devices", "/sys/bus", "/dev", "/dev/serial",
                              "/dev/serial/by-id", "/proc", "/lock"})
            mkdir((dir.path + d).c_str(), 0755);
    }
    void mkdirs(const std::string& rel) {
        std::string p = dir.path;
        size_t start = 1;
        for (;;) {
            size_t slash = rel.find('/', start);
            p = dir.path + rel.substr(0, slash);
            mkdir(p.c_str(), 0755);
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    void file(const std::string& rel, const std::string& text) {
        std::ofstream f(dir.path + rel);
        f << text;
    }
    void link(const std::string& target, const std::string& rel) { symlink(target.c_str(), (dir.path + rel).c_str()); }
    // A driver in /sys/bus/<bus>/drivers/<name>.
    std::string driver(const std::string& bus, const std::string& name) {
        mkdirs("/sys/bus/" + bus + "/drivers/" + name);
        return dir.path + "/sys/bus/" + bus + "/drivers/" + name;
    }
    // A tty whose device is sysfs folder devRel (made here), with a device node.
    void tty(const std::string& name, const std::string& devRel, const std::string& bus, const std::string& drv) {
        mkdirs(devRel);
        link(driver(bus, drv), devRel + "/driver");
        mkdirs("/sys/bus/" + bus);
        link(dir.path + "/sys/bus/" + bus, devRel + "/subsystem");
        mkdirs("/sys/class/tty/" + name);
        link(dir.path + devRel, "/sys/class/tty/" + name + "/device");
        file("/dev/" + name, "");
    }
};

}  // namespace

TEST(Ports, ListsSerialDevicesWithNamesAdaptersDriversAndHolders) {
    FakeMachine m;
    // An FTDI adapter: the tty's device is the usb-serial port below the
    // USB interface below the USB device, which carries the ids.
    const std::string usb = "/sys/devices/pci0000:00/usb1/1-1";
    m.mkdirs(usb);
    m.file(usb + "/idVendor", "0403\n");
    m.file(usb + "/idProduct", "6001\n");
    m.file(usb + "/product", "FT232R USB UART\n");
    m.tty("ttyUSB0", usb + "/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    m.link("../../ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // A second adapter, held open by a terminal program.
    const std::string usb2 = "/sys/devices/pci0000:00/usb1/1-2";
    m.mkdirs(usb2);
    m.file(usb2 + "/idVendor", "067b\n");
    m.file(usb2 + "/idProduct", "2303\n");
    m.tty("ttyUSB1", usb2 + "/1-2:1.0/ttyUSB1", "usb-serial", "pl2303");
    m.mkdirs("/proc/4242/fd");
    m.file("/proc/4242/comm", "minicom\n");
    m.link(m.roots.dev + "/ttyUSB1", "/proc/4242/fd/3");
    // A CDC modem, locked by a live process (this test's parent).
    const std::string usb3 = "/sys/devices/pci0000:00/usb1/1-3";
    m.mkdirs(usb3);
    m.file(usb3 + "/idVendor", "2341\n");
    m.file(usb3 + "/idProduct", "0043\n");
    m.tty("ttyACM0", usb3 + "/1-3:1.0", "usb", "cdc_acm");
    m.file("/lock/LCK..ttyACM0", "      " + std::to_string(getppid()) + "\n");
    // On-board ports behind the serial-base bus; ttyS1 has no UART (type 0),
    // ttyS10 has a stale lock file.
    for (const char* n : {"ttyS0", "ttyS1", "ttyS10"}) {
        const std::string ctrl = "/sys/devices/pnp0/" + std::string(n) + "-port";
        m.mkdirs(ctrl);
        m.link(m.driver("pnp", "serial"), ctrl + "/driver");
        m.tty(n, ctrl + "/" + n + ":0", "serial-base", "ctrl");
        m.mkdirs(ctrl + "/" + n + ":0/" + n + ":0.0");
        m.file("/sys/class/tty/" + std::string(n) + "/type", std::string(n) == "ttyS1" ? "0\n" : "4\n");
    }
    m.file("/lock/LCK..ttyS10", "  999999999\n");
    // Not serial devices: a virtual console and a pseudo-terminal have no device.
    m.mkdirs("/sys/class/tty/tty1");
    m.mkdirs("/sys/class/tty/ptmx");

    const std::vector<SerialPortInfo> ports = list_serial_ports(m.roots);
    struct Want {
        const char* name;
        const char* byId;
        const char* usbId;
        const char* product;
        const char* driver;
        bool held;
        const char* heldBy;
    };
    const Want want[] = {
        {"ttyACM0", "", "2341:0043", "", "cdc_acm", true, "(lock file)"},
        {"ttyS0", "", "", "", "serial", false, ""},
        {"ttyS10", "", "", "", "serial", false, ""},
        {"ttyUSB0", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "0403:6001", "FT232R USB UART", "ftdi_sio", false,
         ""},
        {"ttyUSB1", "", "067b:2303", "", "pl2303", true, "minicom (pid 4242)"},
    };
    ASSERT_EQ(ports.size(), std::size(want));
    for (size_t i = 0; i < ports.size(); ++i) {
        const SerialPortInfo& p = ports[i];
        const Want& w = want[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(p.name, w.name);
        EXPECT_EQ(p.path, m.roots.dev + "/" + w.name);
        EXPECT_EQ(p.byId, *w.byId ? m.roots.dev + "/serial/by-id/" + w.byId : "");
        EXPECT_EQ(p.usbId, w.usbId);
        EXPECT_EQ(p.product, w.product);
        EXPECT_EQ(p.driver, w.driver);
        EXPECT_EQ(p.held, w.held);
        EXPECT_NE(p.heldBy.find(w.heldBy), std::string::npos) << p.heldBy;
        EXPECT_TRUE(p.mayOpen);
    }
}

TEST(Ports, TheListingOfThisMachineEndsWellWithOrWithoutDevices) {
    CliRun run = run_cli({"ports"}, {});
    EXPECT_EQ(run.exit, 0) << run.err;
    for (const SerialPortInfo& p : list_serial_ports())
        EXPECT_NE(run.out.find(p.path + "  "), std::string::npos) << run.out;
}
