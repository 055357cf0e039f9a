// The firmware's name, version and board texts: the REPL banner, the head of boot_out.txt, the
// status line and the web workflow's version record all use these.
//
// LARKSPIN_VERSION (the project version) and LARKSPIN_BUILD_DATE (YYYY-MM-DD) are made by the
// build; the board lines are this board's build constants.
#pragma once

#include "larkspin_version.h"

#define LARKSPIN_MAKER_NAME "Orrin"
#define LARKSPIN_PRODUCT_NAME "Larkspin"

#define LARKSPIN_BOARD_NAME "Raspberry Pi Pico 2"
#define LARKSPIN_MCU_NAME "rp2350a"
#define LARKSPIN_BOARD_ID "raspberrypi_rpi_pico2_w_zephyr"

// Where the crash explanation of safe mode sends people: the build setting of the same name
// (cmake -DLARKSPIN_ISSUE_TRACKER_URL=...), with this default for code built outside it.
#ifndef LARKSPIN_ISSUE_TRACKER_URL
#define LARKSPIN_ISSUE_TRACKER_URL "https://issues.larkspin.example"
#endif

// "Orrin Larkspin 0.1.0 on 2025-01-31; Raspberry Pi Pico 2 with rp2350a"
inline constexpr char larkspin_version_banner[] =
    LARKSPIN_MAKER_NAME " " LARKSPIN_PRODUCT_NAME " " LARKSPIN_VERSION " on " LARKSPIN_BUILD_DATE
    "; " LARKSPIN_BOARD_NAME " with " LARKSPIN_MCU_NAME;
