// The pins of the Raspberry Pi Pico 2 W: the chip's lines as microcontroller.pin names them,
// and the names printed on the board.
//
// MCU_PIN_LIST(X): X(name, its qstr, controller device, line), in the order of
// microcontroller.pin: the Wi-Fi chip's three GPIO lines first, then the processor's 30.
// BOARD_PIN_LIST(X): X(board name, its qstr, chip pin name), in the order of the board module;
// a chip pin may have several names, and the first one is the name it prints under. GP23-GP25
// and GP29 (the Wi-Fi chip's power, data, select and clock) and the Wi-Fi chip's lines have none.
#pragma once

#define MCU_PIN_LIST(X)                                                \
    X(PCYW43_GPIO_00, VN_QSTR_PCYW43_GPIO_00, lk_cyw43_gpio_device, 0) \
    X(PCYW43_GPIO_01, VN_QSTR_PCYW43_GPIO_01, lk_cyw43_gpio_device, 1) \
    X(PCYW43_GPIO_02, VN_QSTR_PCYW43_GPIO_02, lk_cyw43_gpio_device, 2) \
    X(PGPIO0_00, VN_QSTR_PGPIO0_00, lk_gpio0_device, 0)                \
    X(PGPIO0_01, VN_QSTR_PGPIO0_01, lk_gpio0_device, 1)                \
    X(PGPIO0_02, VN_QSTR_PGPIO0_02, lk_gpio0_device, 2)                \
    X(PGPIO0_03, VN_QSTR_PGPIO0_03, lk_gpio0_device, 3)                \
    X(PGPIO0_04, VN_QSTR_PGPIO0_04, lk_gpio0_device, 4)                \
    X(PGPIO0_05, VN_QSTR_PGPIO0_05, lk_gpio0_device, 5)                \
    X(PGPIO0_06, VN_QSTR_PGPIO0_06, lk_gpio0_device, 6)                \
    X(PGPIO0_07, VN_QSTR_PGPIO0_07, lk_gpio0_device, 7)                \
    X(PGPIO0_08, VN_QSTR_PGPIO0_08, lk_gpio0_device, 8)                \
    X(PGPIO0_09, VN_QSTR_PGPIO0_09, lk_gpio0_device, 9)                \
    X(PGPIO0_10, VN_QSTR_PGPIO0_10, lk_gpio0_device, 10)               \
    X(PGPIO0_11, VN_QSTR_PGPIO0_11, lk_gpio0_device, 11)               \
    X(PGPIO0_12, VN_QSTR_PGPIO0_12, lk_gpio0_device, 12)               \
    X(PGPIO0_13, VN_QSTR_PGPIO0_13, lk_gpio0_device, 13)               \
    X(PGPIO0_14, VN_QSTR_PGPIO0_14, lk_gpio0_device, 14)               \
    X(PGPIO0_15, VN_QSTR_PGPIO0_15, lk_gpio0_device, 15)               \
    X(PGPIO0_16, VN_QSTR_PGPIO0_16, lk_gpio0_device, 16)               \
    X(PGPIO0_17, VN_QSTR_PGPIO0_17, lk_gpio0_device, 17)               \
    X(PGPIO0_18, VN_QSTR_PGPIO0_18, lk_gpio0_device, 18)               \
    X(PGPIO0_19, VN_QSTR_PGPIO0_19, lk_gpio0_device, 19)               \
    X(PGPIO0_20, VN_QSTR_PGPIO0_20, lk_gpio0_device, 20)               \
    X(PGPIO0_21, VN_QSTR_PGPIO0_21, lk_gpio0_device, 21)               \
    X(PGPIO0_22, VN_QSTR_PGPIO0_22, lk_gpio0_device, 22)               \
    X(PGPIO0_23, VN_QSTR_PGPIO0_23, lk_gpio0_device, 23)               \
    X(PGPIO0_24, VN_QSTR_PGPIO0_24, lk_gpio0_device, 24)               \
    X(PGPIO0_25, VN_QSTR_PGPIO0_25, lk_gpio0_device, 25)               \
    X(PGPIO0_26, VN_QSTR_PGPIO0_26, lk_gpio0_device, 26)               \
    X(PGPIO0_27, VN_QSTR_PGPIO0_27, lk_gpio0_device, 27)               \
    X(PGPIO0_28, VN_QSTR_PGPIO0_28, lk_gpio0_device, 28)               \
    X(PGPIO0_29, VN_QSTR_PGPIO0_29, lk_gpio0_device, 29)

#define BOARD_PIN_LIST(X)                  \
    X(GP0, VN_QSTR_GP0, PGPIO0_00)         \
    X(GP1, VN_QSTR_GP1, PGPIO0_01)         \
    X(GP2, VN_QSTR_GP2, PGPIO0_02)         \
    X(GP3, VN_QSTR_GP3, PGPIO0_03)         \
    X(GP4, VN_QSTR_GP4, PGPIO0_04)         \
    X(GP5, VN_QSTR_GP5, PGPIO0_05)         \
    X(GP6, VN_QSTR_GP6, PGPIO0_06)         \
    X(GP7, VN_QSTR_GP7, PGPIO0_07)         \
    X(GP8, VN_QSTR_GP8, PGPIO0_08)         \
    X(GP9, VN_QSTR_GP9, PGPIO0_09)         \
    X(GP10, VN_QSTR_GP10, PGPIO0_10)       \
    X(GP11, VN_QSTR_GP11, PGPIO0_11)       \
    X(GP12, VN_QSTR_GP12, PGPIO0_12)       \
    X(GP13, VN_QSTR_GP13, PGPIO0_13)       \
    X(GP14, VN_QSTR_GP14, PGPIO0_14)       \
    X(GP15, VN_QSTR_GP15, PGPIO0_15)       \
    X(GP16, VN_QSTR_GP16, PGPIO0_16)       \
    X(GP17, VN_QSTR_GP17, PGPIO0_17)       \
    X(GP18, VN_QSTR_GP18, PGPIO0_18)       \
    X(GP19, VN_QSTR_GP19, PGPIO0_19)       \
    X(GP20, VN_QSTR_GP20, PGPIO0_20)       \
    X(GP21, VN_QSTR_GP21, PGPIO0_21)       \
    X(GP22, VN_QSTR_GP22, PGPIO0_22)       \
    X(GP26_A0, VN_QSTR_GP26_A0, PGPIO0_26) \
    X(GP26, VN_QSTR_GP26, PGPIO0_26)       \
    X(A0, VN_QSTR_A0, PGPIO0_26)           \
    X(GP27_A1, VN_QSTR_GP27_A1, PGPIO0_27) \
    X(GP27, VN_QSTR_GP27, PGPIO0_27)       \
    X(A1, VN_QSTR_A1, PGPIO0_27)           \
    X(GP28_A2, VN_QSTR_GP28_A2, PGPIO0_28) \
    X(GP28, VN_QSTR_GP28, PGPIO0_28)       \
    X(A2, VN_QSTR_A2, PGPIO0_28)
