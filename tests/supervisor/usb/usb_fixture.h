// A fixture for the USB device and its Python modules: a real interpreter instance (as the run
// loop makes one), the USB settings at their defaults, a board directory for the host's USB
// stand-ins, and Python snippets run with their output captured.
//
//     class CdcTest : public UsbFixture {};
//     TEST_F(CdcTest, X) { EXPECT_EQ(py("print(1)"), "1\n"); }
//
// build() runs usb_init as the workflow start does; TearDown takes the host's USB stack and
// the firmware's "device built" mark back to the start, so every test builds its own device.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../../ports/zephyr-lk/test_support.h"
#include "../../shared/fake_console.h"
#include "host/console.h"
#include "host/host.h"
#include "host/usb_device.h"
#include "py/misc.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/usb.h"

class UsbFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static bool heap_ready = false;
        if (!heap_ready) {
            port_heap_init();
            heap_ready = true;
        }
        board_dir_ = new TempDir();
        ASSERT_TRUE(lk_host_set_board_dir(board_dir_->path.c_str()));
        // The board's console channel, which the console function offers.
        if (!lk_host_console_is_open()) {
            ASSERT_NE(lk_host_console_open_pty(), nullptr);
        }
    }
    static void TearDownTestSuite() {
        delete board_dir_;
        board_dir_ = nullptr;
    }

    void SetUp() override {
        start_vn(SAFE_MODE_NONE);
        usb_set_defaults();
        console.take_output();
    }

    void TearDown() override {
        lk_host_usb_reset();
        lk_host_disk_unregister_all();
        usb_forget_device();
        cleanup_after_vm(VM_EXCEPTION_UNCHANGED);
        usb_set_defaults();
        EXPECT_TRUE(port_heap_verify());
    }

    // usb_init as the workflow start calls it, then a new instance's set-up.
    void build() {
        usb_init();
        lk_host_usb_drain();
        usb_setup_with_vm();
    }

    // Runs `source`; returns what it printed (LF line ends), with the last exception line
    // ("ValueError: ...") when it raised one.
    std::string py(const std::string &source) {
        vstr_t text;
        vstr_init(&text, source.size() + 1);
        vstr_add_strn(&text, source.data(), source.size());
        parse_compile_execute(&text, PCE_INPUT_FILE, PCE_SOURCE_TEXT, nullptr);
        std::string out = console.take_output();
        std::string plain;
        for (size_t i = 0; i < out.size(); i++) {
            if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
                continue;
            }
            plain += out[i];
        }
        // A traceback: keep only its last line.
        size_t tb = plain.find("Traceback (most recent call last):\n");
        if (tb != std::string::npos) {
            size_t end = plain.size() - 1;
            size_t start = plain.rfind('\n', end - 1);
            plain = plain.substr(0, tb) + plain.substr(start + 1);
        }
        return plain;
    }

    console_test::FakeConsole console;
    static TempDir *board_dir_;
};

inline TempDir *UsbFixture::board_dir_ = nullptr;
