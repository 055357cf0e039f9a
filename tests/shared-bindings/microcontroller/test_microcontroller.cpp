// The board and microcontroller modules on the simulated board: the pin tables and how pins
// print, the argument checks, pin ownership and reset as the GPIO lines see it, the processor's
// facts, the run-mode and reset-reason enumerations, and nvm over its flash area.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../ports/zephyr-lk/test_support.h"
#include "../../py/vn_fixture.h"
#include "host/gpio.h"
#include "host/host.h"
#include "host/host_files.h"
#include "rtos/flash_map.h"
#include "rtos/gpio.h"
#include "rtos/hwinfo.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/nvm/ByteArray.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode_control.h"

namespace {

using vn_test::exception_line;
using vn_test::to_string;

// The lookup takes a mutable map because it can also insert. With the plain lookup kind it does
// not, so casting away const is harmless for these constant tables. A missing name gives
// VN_OBJ_NULL, which tests use to check absence.
vn_obj_t global(const vn_obj_dict_t *table, const char *name) {
    vn_map_elem_t *e = vn_map_lookup(const_cast<vn_map_t *>(&table->map), VN_OBJ_NEW_QSTR(qstr_from_str(name)),
                                     VN_MAP_LOOKUP);
    return e == nullptr ? VN_OBJ_NULL : e->value;
}

vn_obj_t mcu(const char *name) {
    return global(vn_obj_module_get_globals(VN_OBJ_FROM_PTR(&microcontroller_module)), name);
}

// A member of a native type's method table (what Type.NAME loads).
vn_obj_t member(vn_obj_t type_obj, const char *name) {
    const vn_obj_type_t *type = VN_OBJ_TO_PTR(type_obj);
    return global(VN_OBJ_TYPE_GET_SLOT(type, locals_dict), name);
}

// Lists the names in table order, so comparisons with the result check the order as well as the
// set. Every slot below used must be filled and have a qstr key, as in the modules' fixed tables.
std::vector<std::string> keys(const vn_obj_dict_t *table) {
    std::vector<std::string> out;
    for (size_t i = 0; i < table->map.used; i++) {
        out.push_back(qstr_str(VN_OBJ_QSTR_VALUE(table->map.table[i].key)));
    }
    return out;
}

vn_obj_t pin_obj(const mcu_pin_obj_t *pin) {
    return VN_OBJ_FROM_PTR(pin);
}

// The raising expression's last exception line, or "no exception".
template <typename F> std::string raised(F &&f) {
    // catch_exc returns null when f finishes normally. Turning that into text lets a missing
    // exception fail as an ordinary string comparison.
    vn_obj_t exc = vn_test::catch_exc(f);
    return exc == VN_OBJ_NULL ? "no exception" : exception_line(exc);
}

std::string field(const std::string &state, const char *name) {
    // The space in front keeps a name from matching the end of a longer one. In "x dir=out
    // irq=off" the key " dir=" is found at 1, the value starts at 6 and the next space is at 9,
    // which gives "out".
    std::string key = std::string(" ") + name + "=";
    size_t at = state.find(key);
    if (at == std::string::npos) {
        return "?";
    }
    size_t start = at + key.size();
    // For the last field there is no further space; find then returns npos and the huge count is
    // cut to the end of the string.
    return state.substr(start, state.find(' ', start) - start);
}

class Microcontroller : public VnFixture {
  protected:
    // One directory serves the whole suite, so the files of the simulated board, its flash among
    // them, outlive the single test.
    static void SetUpTestSuite() {
        board_dir_ = new TempDir();
        ASSERT_TRUE(lk_host_set_board_dir(board_dir_->path.c_str()));
    }
    static void TearDownTestSuite() {
        delete board_dir_;
        board_dir_ = nullptr;
    }
    void TearDown() override {
        // Every pin is reset, claimed or not, so a test may leave pins in use or stop at a failed
        // ASSERT without affecting the next. The pins are released before the simulated lines are
        // cleared and the base fixture shuts down.
        for (size_t i = 0; i < MCU_PIN_COUNT; i++) {
            common_hal_reset_pin(&mcu_pin_objs[i]);
        }
        lk_host_gpio_reset();
        VnFixture::TearDown();
    }
    static TempDir *board_dir_;
};
TempDir *Microcontroller::board_dir_ = nullptr;

// ---- tables and names ----------------------------------------------------------------------------

TEST_F(Microcontroller, BoardTableNamesThePinsInOrder) {
    // The order matters beyond this table: a pin prints under its first name here, so GP26_A0 has
    // to come before GP26 and A0.
    std::vector<std::string> expected = {"__name__", "board_id"};
    for (int i = 0; i <= 22; i++) {
        expected.push_back("GP" + std::to_string(i));
    }
    for (const char *name : {"GP26_A0", "GP26", "A0", "GP27_A1", "GP27", "A1", "GP28_A2", "GP28", "A2",
                             "UART0", "PICO_SERIAL", "PICO_SERIAL0", "UART", "PIO0_SPI0", "SPI", "I2C0",
                             "PICO_I2C", "PICO_I2C0", "I2C1", "PICO_I2C1"}) {
        expected.push_back(name);
    }
    EXPECT_EQ(keys(&board_module_globals), expected);
    EXPECT_EQ(to_string(global(&board_module_globals, "board_id")), "'raspberrypi_rpi_pico2_w_zephyr'");
    EXPECT_EQ(to_string(global(&board_module_globals, "__name__")), "'board'");

    for (int i = 0; i <= 22; i++) {
        char chip[16];
        // The chip's names have two digits where the board's have none to spare: GP5 is PGPIO0_05.
        snprintf(chip, sizeof chip, "PGPIO0_%02d", i);
        EXPECT_EQ(global(&board_module_globals, ("GP" + std::to_string(i)).c_str()), global(&mcu_pin_globals, chip))
            << i;
    }
    // One object per pin, whatever it is called.
    vn_obj_t a0 = global(&board_module_globals, "A0");
    EXPECT_EQ(a0, global(&board_module_globals, "GP26"));
    EXPECT_EQ(a0, global(&board_module_globals, "GP26_A0"));
    EXPECT_EQ(a0, global(&mcu_pin_globals, "PGPIO0_26"));
    EXPECT_EQ(global(&board_module_globals, "A2"), pin_obj(MCU_PIN(PGPIO0_28)));
    EXPECT_EQ(global(&board_module_globals, "UART"), global(&board_module_globals, "PICO_SERIAL0"));
    // Lines with no board name.
    for (const char *name : {"GP23", "GP24", "GP25", "GP29", "LED"}) {
        // The first four are lines the chip has, so they must be missing from the board table
        // only; the chip table still lists them.
        EXPECT_EQ(global(&board_module_globals, name), VN_OBJ_NULL) << name;
    }
}

TEST_F(Microcontroller, ChipPinTableListsTheWifiChipFirst) {
    std::vector<std::string> names = keys(&mcu_pin_globals);
    // One entry for __name__, 3 for the Wi-Fi chip and 30 for the main port make 34. Stopping here
    // on a mismatch protects the fixed indexes below.
    ASSERT_EQ(names.size(), 34u);
    EXPECT_EQ(names[0], "__name__");
    EXPECT_EQ(names[1], "PCYW43_GPIO_00");
    EXPECT_EQ(names[3], "PCYW43_GPIO_02");
    EXPECT_EQ(names[4], "PGPIO0_00");
    EXPECT_EQ(names[33], "PGPIO0_29");
    for (size_t i = 0; i < MCU_PIN_COUNT; i++) {
        const mcu_pin_obj_t *pin = &mcu_pin_objs[i];
        // Slot 0 holds __name__, so pin i is in slot i + 1.
        EXPECT_EQ(mcu_pin_globals.map.table[i + 1].value, pin_obj(pin));
        EXPECT_EQ(pin->port, i < 3 ? &lk_cyw43_gpio_device : &lk_gpio0_device);
        EXPECT_EQ(pin->number, i < 3 ? i : i - 3);
        EXPECT_EQ(vn_obj_get_type(pin_obj(pin)), &mcu_pin_type);
    }
    EXPECT_EQ(mcu("pin"), VN_OBJ_FROM_PTR(&mcu_pin_module));
    EXPECT_EQ(to_string(global(&mcu_pin_globals, "__name__"), PRINT_STR), "microcontroller.pin");
}

TEST_F(Microcontroller, ModuleTableOrder) {
    EXPECT_EQ(keys(vn_obj_module_get_globals(VN_OBJ_FROM_PTR(&microcontroller_module))),
              (std::vector<std::string>{"__name__", "cpu", "delay_us", "disable_interrupts",
                                        "enable_interrupts", "on_next_reset", "reset", "nvm", "watchdog",
                                        "ResetReason", "RunMode", "Pin", "pin", "Processor"}));
    EXPECT_EQ(mcu("watchdog"), vn_const_none);
    EXPECT_EQ(mcu("Pin"), VN_OBJ_FROM_PTR(&mcu_pin_type));
}

TEST_F(Microcontroller, PinsPrintUnderTheirFirstBoardName) {
    const struct {
        const mcu_pin_obj_t *pin;
        const char *printed;
        const char *name;
    } cases[] = {
        {MCU_PIN(PGPIO0_26), "board.GP26_A0", "GP26_A0"},
        {MCU_PIN(PGPIO0_00), "board.GP0", "GP0"},
        {MCU_PIN(PGPIO0_22), "board.GP22", "GP22"},
        {MCU_PIN(PGPIO0_28), "board.GP28_A2", "GP28_A2"},
        {MCU_PIN(PGPIO0_23), "microcontroller.pin.PGPIO0_23", "PGPIO0_23"},
        {MCU_PIN(PGPIO0_29), "microcontroller.pin.PGPIO0_29", "PGPIO0_29"},
        {MCU_PIN(PCYW43_GPIO_00), "microcontroller.pin.PCYW43_GPIO_00", "PCYW43_GPIO_00"},
    };
    for (auto &c : cases) {
        // Both print kinds must give the same text, including the module the name comes from.
        // common_hal_mcu_pin_name returns the bare name without that prefix.
        EXPECT_EQ(to_string(pin_obj(c.pin)), c.printed);
        EXPECT_EQ(to_string(pin_obj(c.pin), PRINT_STR), c.printed);
        EXPECT_STREQ(qstr_str(common_hal_mcu_pin_name(c.pin)), c.name);
    }
}

// ---- argument checks and ownership ----------------------------------------------------------------

TEST_F(Microcontroller, PinArgumentsMustBePinsAndFree) {
    // The checks put this name into their messages, so the caller's own argument is what the user
    // sees.
    qstr arg = qstr_from_str("clock");
    EXPECT_EQ(raised([&] { validate_obj_is_pin(VN_OBJ_NEW_SMALL_INT(5), arg); }),
              "TypeError: clock must be of type Pin, not int");
    EXPECT_EQ(raised([&] { validate_obj_is_free_pin(vn_const_none, arg); }),
              "TypeError: clock must be of type Pin, not NoneType");
    // None is accepted by this variant and comes back as a null pin, while the check above rejects
    // it.
    EXPECT_EQ(validate_obj_is_free_pin_or_none(vn_const_none, arg), nullptr);

    const mcu_pin_obj_t *gp5 = MCU_PIN(PGPIO0_05);
    EXPECT_EQ(validate_obj_is_free_pin(pin_obj(gp5), arg), gp5);
    claim_pin(gp5);
    EXPECT_FALSE(common_hal_mcu_pin_is_free(gp5));
    EXPECT_EQ(raised([&] { validate_obj_is_free_pin(pin_obj(gp5), arg); }), "ValueError: GP5 in use");
    EXPECT_EQ(raised([&] { validate_obj_is_free_pin_or_none(pin_obj(gp5), arg); }), "ValueError: GP5 in use");
    EXPECT_EQ(validate_obj_is_pin(pin_obj(gp5), arg), gp5) << "a claimed pin is still a pin";
    // This pin has no board name, so the message falls back to the chip's name, where the one for
    // GP5 used the board's. It stays claimed at the end and is released in TearDown.
    const mcu_pin_obj_t *gp23 = MCU_PIN(PGPIO0_23);
    claim_pin(gp23);
    EXPECT_EQ(raised([&] { assert_pin_free(gp23); }), "ValueError: PGPIO0_23 in use");
    reset_pin(gp5);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(gp5));
}

TEST_F(Microcontroller, EndOfRunResetsClaimedPinsOnly) {
    const mcu_pin_obj_t *led = MCU_PIN(PGPIO0_15);      // a program's output
    const mcu_pin_obj_t *display = MCU_PIN(PGPIO0_16);  // a display's pin: outlives the run
    const mcu_pin_obj_t *wifi = MCU_PIN(PGPIO0_23);     // the Wi-Fi driver's: never claimed
    for (const mcu_pin_obj_t *p : {led, display}) {
        // Both pins are claimed and configured in the same way, so the never-reset mark is the
        // only thing that can make them differ after the reset.
        claim_pin(p);
        ASSERT_EQ(gpio_pin_configure(p->port, p->number, GPIO_OUTPUT_HIGH | GPIO_PULL_UP), 0);
    }
    common_hal_never_reset_pin(display);
    // Configured without being claimed. reset_all_pins has to leave it alone, or the end of a
    // program would cut off the Wi-Fi chip.
    ASSERT_EQ(gpio_pin_configure(wifi->port, wifi->number, GPIO_OUTPUT_HIGH), 0);
    // Gives the reset an interrupt to switch off, next to the direction and the pull.
    ASSERT_EQ(gpio_pin_interrupt_configure(led->port, led->number, GPIO_INT_EDGE_BOTH), 0);

    std::string state = lk_host_gpio_describe(led->port, led->number);
    EXPECT_EQ(field(state, "dir"), "out");
    EXPECT_EQ(field(state, "owner"), "python");
    EXPECT_EQ(field(lk_host_gpio_describe(display->port, display->number), "owner"), "system");

    // Of the three driven lines only the one claimed and not marked may change.
    reset_all_pins();

    state = lk_host_gpio_describe(led->port, led->number);
    EXPECT_EQ(field(state, "dir"), "none") << state;
    EXPECT_EQ(field(state, "pull"), "none") << state;
    EXPECT_EQ(field(state, "irq"), "off") << state;
    EXPECT_EQ(field(state, "owner"), "-") << state;
    EXPECT_TRUE(common_hal_mcu_pin_is_free(led));

    state = lk_host_gpio_describe(display->port, display->number);
    EXPECT_EQ(field(state, "dir"), "out") << state;
    EXPECT_EQ(field(state, "level"), "1") << state;
    EXPECT_FALSE(common_hal_mcu_pin_is_free(display));
    EXPECT_EQ(field(lk_host_gpio_describe(wifi->port, wifi->number), "dir"), "out");

    // Resetting the pin itself ends the never-reset mark.
    reset_pin(display);
    EXPECT_TRUE(common_hal_mcu_pin_is_free(display));
    // Claiming the pin again and running the general reset shows that the mark is really gone:
    // with the mark still set, the pin would stay in use.
    claim_pin(display);
    reset_all_pins();
    EXPECT_TRUE(common_hal_mcu_pin_is_free(display));
    // Both calls must accept null and do nothing.
    reset_pin(nullptr);
    common_hal_never_reset_pin(nullptr);
}

// ---- the processor ---------------------------------------------------------------------------------

TEST_F(Microcontroller, ProcessorFacts) {
    vn_obj_t cpu = mcu("cpu");
    EXPECT_EQ(cpu, VN_OBJ_FROM_PTR(&common_hal_mcu_processor_obj));
    EXPECT_EQ(vn_load_attr(cpu, qstr_from_str("frequency")), VN_OBJ_NEW_SMALL_INT(150000000));
    EXPECT_EQ(vn_obj_float_get(vn_load_attr(cpu, qstr_from_str("temperature"))), 0.0f);
    // The object words are compared, not the numbers, so this also needs equal floats to give the
    // same word.
    EXPECT_EQ(vn_load_attr(cpu, qstr_from_str("voltage")), vn_obj_new_float(3.3f));

    vn_obj_t uid = vn_load_attr(cpu, qstr_from_str("uid"));
    ASSERT_TRUE(vn_obj_is_type(uid, &vn_type_bytearray));
    vn_buffer_info_t info;
    vn_get_buffer_raise(uid, &info, VN_BUFFER_READ);
    // The 32 bytes are 8 from the chip and 24 of padding. The test stops here on another length,
    // since the lines below read the buffer at fixed offsets.
    ASSERT_EQ(info.len, 32u);
    // The chip's 8 bytes (the board's identifier file), then zeros.
    std::string id;
    ASSERT_TRUE(lk_host_files::read_file(lk_host_files::board_path("device_id.bin").c_str(), &id));
    EXPECT_EQ(std::string(static_cast<char *>(info.buf), 8), id);
    EXPECT_EQ(std::string(static_cast<char *>(info.buf) + 8, 24), std::string(24, '\0'));
    EXPECT_NE(vn_load_attr(cpu, qstr_from_str("uid")), uid) << "a new bytearray each time";

    EXPECT_EQ(raised([&] { vn_store_attr(cpu, qstr_from_str("frequency"), VN_OBJ_NEW_SMALL_INT(1)); }),
              "AttributeError: can't set attribute 'frequency'");
}

TEST_F(Microcontroller, ResetReasonFromTheResetCauseFlags) {
    // The rows with several flags fix the precedence: power-on, then software, watchdog, brownout
    // and last the reset pin. A debug reset alone, or no flag at all, is reported as unknown.
    const struct {
        uint32_t cause;
        const char *reason;
    } cases[] = {
        {RESET_POR, "POWER_ON"},
        {RESET_POR | RESET_SOFTWARE | RESET_WATCHDOG, "POWER_ON"},
        {RESET_SOFTWARE, "SOFTWARE"},
        {RESET_SOFTWARE | RESET_WATCHDOG | RESET_PIN, "SOFTWARE"},
        {RESET_WATCHDOG | RESET_BROWNOUT, "WATCHDOG"},
        {RESET_BROWNOUT | RESET_PIN, "BROWNOUT"},
        {RESET_PIN, "RESET_PIN"},
        {RESET_DEBUG, "UNKNOWN"},
        {0, "UNKNOWN"},
    };
    for (auto &c : cases) {
        // What a process started by a reset with this cause sees.
        setenv("LK_HOST_RESET_CAUSE", std::to_string(c.cause).c_str(), 1);
        // Initialising the host again makes it take up the cause just set, in place of starting a
        // new process for each row.
        lk_host_init(0, nullptr);
        EXPECT_EQ(to_string(vn_load_attr(mcu("cpu"), qstr_from_str("reset_reason"))),
                  std::string("microcontroller.ResetReason.") + c.reason)
            << c.cause;
    }
    lk_host_init(0, nullptr);  // a power-on again
    // The loop ended with a cause of 0, which reads as unknown. Getting power-on here shows that a
    // cause set in the environment applies to one initialisation only.
    EXPECT_EQ(common_hal_mcu_processor_get_reset_reason(), MCU_RESET_REASON_POWER_ON);
    // The flags are left as they are.
    uint32_t cause = 0;
    // The reason has been read by now, and the flag must still be there for a later reader.
    hwinfo_get_reset_cause(&cause);
    EXPECT_EQ(cause, RESET_POR);
}

// ---- run modes -------------------------------------------------------------------------------------

TEST_F(Microcontroller, RunModesAndNextReset) {
    vn_obj_t run_mode = mcu("RunMode");
    vn_obj_t safe = member(run_mode, "SAFE_MODE");
    EXPECT_EQ(to_string(safe), "microcontroller.RunMode.SAFE_MODE");
    EXPECT_EQ(to_string(member(mcu("ResetReason"), "RESCUE_DEBUG")),
              "microcontroller.ResetReason.RESCUE_DEBUG");
    // The comparison is by object word, so code can test a mode by identity.
    EXPECT_EQ(member(run_mode, "SAFE_MODE"), safe) << "members are singletons";

    vn_obj_t on_next_reset = mcu("on_next_reset");
    port_set_saved_word(0);
    for (const char *ignored : {"UF2", "NORMAL", "BOOTLOADER"}) {
        vn_call_function_1(on_next_reset, member(run_mode, ignored));
        // These modes are accepted without an error but request nothing, so the saved word stays
        // at 0.
        EXPECT_EQ(port_get_saved_word(), 0u) << ignored;
    }
    vn_call_function_1(on_next_reset, safe);
    // The word carries the reason from bit 8 upwards, combined with the guard value.
    EXPECT_EQ(port_get_saved_word(), SAFE_MODE_GUARD | (SAFE_MODE_PROGRAMMATIC << 8));
    // A plain integer is refused, and so is a member of another enumeration: the argument has to
    // be a RunMode object, not just something with a usable number.
    for (vn_obj_t wrong : {VN_OBJ_NEW_SMALL_INT(2), member(mcu("ResetReason"), "SOFTWARE")}) {
        EXPECT_EQ(raised([&] { vn_call_function_1(on_next_reset, wrong); }), "ValueError: Invalid run_mode");
    }
    // The saved word lies outside the fixture's own reset, so the request is cleared here for the
    // tests that follow.
    port_set_saved_word(0);
}

TEST_F(Microcontroller, DelayUsTakesANonNegativeInteger) {
    vn_obj_t delay_us = mcu("delay_us");
    // Zero is the lowest value accepted, and it returns at once with None.
    EXPECT_EQ(vn_call_function_1(delay_us, VN_OBJ_NEW_SMALL_INT(0)), vn_const_none);
    k_ticks_t start = k_uptime_ticks();
    vn_call_function_1(delay_us, VN_OBJ_NEW_SMALL_INT(250));
    // 250 us is 2.5 ticks, and a delay must not end early, so at least 3 whole ticks have to pass.
    EXPECT_GE(k_uptime_ticks() - start, 3) << "at least 250 us of 100 us ticks";
    EXPECT_EQ(raised([&] { vn_call_function_1(delay_us, VN_OBJ_NEW_SMALL_INT(-1)); }),
              "ValueError: us must be >= 0");
}

// ---- nvm ---------------------------------------------------------------------------------------------

// A buffer whose elements are two bytes wide.
struct wide_buffer_t {
    // The object header must be the first member, because the interpreter reads the type through a
    // pointer to the object.
    vn_obj_base_t base;
    uint8_t bytes[4];
};
int wide_get_buffer(vn_obj_t o, vn_buffer_info_t *info, vn_uint_t flags) {
    wide_buffer_t *self = VN_OBJ_TO_PTR(o);
    info->buf = self->bytes;
    // The length counts bytes, so the 4 bytes are two elements of type 'h'.
    info->len = sizeof self->bytes;
    info->typecode = 'h';
    return 0;
}
}  // namespace
VN_DEFINE_CONST_OBJ_TYPE(test_wide_buffer_type, VN_QSTR_, VN_TYPE_FLAG_NONE, buffer, wide_get_buffer);
namespace {

// Reads the file afresh on each call, so a test sees what has really reached the flash and not a
// copy held by the nvm object.
std::string nvm_file() {
    std::string bytes;
    lk_host_files::read_file(lk_host_files::board_path("flash_area_2.bin").c_str(), &bytes);
    return bytes;
}

vn_obj_t bytes_of(const std::string &s) {
    return vn_obj_new_bytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

vn_obj_t slice(vn_int_t start, vn_int_t stop, vn_int_t step = 1) {
    return vn_obj_new_slice(VN_OBJ_NEW_SMALL_INT(start), VN_OBJ_NEW_SMALL_INT(stop), VN_OBJ_NEW_SMALL_INT(step));
}

TEST_F(Microcontroller, NvmReadsAndWritesItsFlashArea) {
    vn_obj_t nvm = mcu("nvm");
    EXPECT_EQ(to_string(vn_obj_len(nvm)), "4096");
    EXPECT_TRUE(vn_obj_is_true(nvm));
    ASSERT_EQ(nvm_file().size(), 4096u);
    // Byte 0 is expected to be still erased. The next test writes there in the same board
    // directory, so this one has to run first.
    EXPECT_EQ(vn_obj_subscr(nvm, VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_SENTINEL), VN_OBJ_NEW_SMALL_INT(0xFF))
        << "an erased area";

    vn_obj_subscr(nvm, VN_OBJ_NEW_SMALL_INT(10), VN_OBJ_NEW_SMALL_INT(0x42));
    // Index -1 counts from the end: 4096 - 1 = 4095.
    vn_obj_subscr(nvm, VN_OBJ_NEW_SMALL_INT(-1), VN_OBJ_NEW_SMALL_INT(7));
    EXPECT_EQ(vn_obj_subscr(nvm, VN_OBJ_NEW_SMALL_INT(10), VN_OBJ_SENTINEL), VN_OBJ_NEW_SMALL_INT(0x42));
    EXPECT_EQ(vn_obj_subscr(nvm, VN_OBJ_NEW_SMALL_INT(4095), VN_OBJ_SENTINEL), VN_OBJ_NEW_SMALL_INT(7));
    // In the flash file, so in the board's flash across restarts.
    EXPECT_EQ(nvm_file()[10], '\x42');
    EXPECT_EQ(nvm_file()[4095], '\x07');

    vn_obj_subscr(nvm, slice(100, 104), bytes_of("abcd"));
    // A bytearray is accepted as well as bytes, and this range continues where the one before
    // stopped.
    vn_obj_subscr(nvm, slice(104, 106), vn_obj_new_bytearray(2, "ef"));
    // One byte is read on either side of the six written, to show that the writes did not spill
    // over.
    vn_obj_t got = vn_obj_subscr(nvm, slice(99, 107), VN_OBJ_SENTINEL);
    EXPECT_TRUE(vn_obj_is_type(got, &vn_type_bytearray));
    EXPECT_EQ(to_string(got), "bytearray(b'\\xffabcdef\\xff')");
    // The start becomes 4096 - 2 = 4094 and the stop is cut to 4096, so two bytes come back: one
    // erased and the 7 written above.
    EXPECT_EQ(to_string(vn_obj_subscr(nvm, slice(-2, 9999), VN_OBJ_SENTINEL)), "bytearray(b'\\xff\\x07')");
    EXPECT_EQ(to_string(vn_obj_subscr(nvm, slice(5, 5), VN_OBJ_SENTINEL)), "bytearray(b'')");
    // An empty store into an empty range is valid and must change nothing.
    vn_obj_subscr(nvm, slice(5, 5), bytes_of(""));
    std::string file = nvm_file();
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // break, the letters a to f would become part of it.
    EXPECT_EQ(file.substr(99, 8), "\xFF" "abcdef" "\xFF");
    EXPECT_EQ(file.substr(0, 10), std::string(10, '\xFF')) << "the bytes around are kept";
}

TEST_F(Microcontroller, NvmRewritingTheSameBytesCostsNoErase) {
    vn_obj_t nvm = mcu("nvm");
    vn_obj_subscr(nvm, slice(0, 3), bytes_of("xyz"));
    // The count is taken after the first write, which may itself need an erase, so only the writes
    // below are measured.
    int64_t erases = lk_host_flash_erase_count(LK_FLASH_AREA_NVM, 0);
    vn_obj_subscr(nvm, slice(0, 3), bytes_of("xyz"));
    // Position 1 already holds 'y', so the single-byte path has to notice an unchanged value just
    // as the slice path does.
    vn_obj_subscr(nvm, VN_OBJ_NEW_SMALL_INT(1), VN_OBJ_NEW_SMALL_INT('y'));
    EXPECT_EQ(lk_host_flash_erase_count(LK_FLASH_AREA_NVM, 0), erases);
    // 'y' is 0x79 and 'Y' is 0x59, so one bit differs, and that costs exactly one erase.
    vn_obj_subscr(nvm, VN_OBJ_NEW_SMALL_INT(1), VN_OBJ_NEW_SMALL_INT('Y'));
    EXPECT_EQ(lk_host_flash_erase_count(LK_FLASH_AREA_NVM, 0), erases + 1);
    // The neighbours x and z have to survive the erase, so the rest of the page is written back
    // with the new byte.
    EXPECT_EQ(nvm_file().substr(0, 3), "xYz");
}

TEST_F(Microcontroller, NvmRejectsWhatItCannotStore) {
    vn_obj_t nvm = mcu("nvm");
    // Four bytes fit the range 0 to 4 used below, so the length check passes and the element width
    // is the only ground for refusing it.
    wide_buffer_t wide = {{&test_wide_buffer_type}, {1, 2, 3, 4}};
    // A sentinel value makes the row a read, any other a store. 4096 and -4097 are the first
    // indexes outside on either side, and 256 and -1 the first values a byte cannot hold. The
    // string "ab" has the right length for its range and is refused for its type.
    const struct {
        vn_obj_t index;
        vn_obj_t value;
        const char *error;
    } cases[] = {
        {VN_OBJ_NEW_SMALL_INT(4096), VN_OBJ_SENTINEL, "IndexError: index out of range"},
        {VN_OBJ_NEW_SMALL_INT(-4097), VN_OBJ_NEW_SMALL_INT(1), "IndexError: index out of range"},
        {VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_NEW_SMALL_INT(256), "ValueError: bytes must be 0-255"},
        {VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_NEW_SMALL_INT(-1), "ValueError: bytes must be 0-255"},
        {slice(0, 4, 2), VN_OBJ_SENTINEL, "NotImplementedError: only slices with step=1 (aka None) are supported"},
        {slice(0, 4, 2), bytes_of("ab"), "NotImplementedError: only slices with step=1 (aka None) are supported"},
        {slice(0, 4), bytes_of("abc"), "ValueError: Slice and value different lengths."},
        {slice(0, 4), VN_OBJ_FROM_PTR(&wide), "ValueError: Array values should be single bytes."},
        {slice(0, 2), VN_OBJ_NEW_QSTR(qstr_from_str("ab")), "NotImplementedError: array/bytes required on right side"},
        {slice(0, 2), VN_OBJ_NEW_SMALL_INT(3), "NotImplementedError: array/bytes required on right side"},
    };
    vn_obj_len(nvm);  // opens the area (and makes its file)
    std::string before = nvm_file();
    ASSERT_EQ(before.size(), 4096u);
    for (auto &c : cases) {
        EXPECT_EQ(raised([&] { vn_obj_subscr(nvm, c.index, c.value); }), c.error);
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 4096 bytes.
    EXPECT_TRUE(nvm_file() == before) << "nothing was written";
    // A null value is how a delete reaches the subscript call. Any exception will do here, so its
    // text is not checked.
    EXPECT_NE(raised([&] { vn_obj_subscr(nvm, VN_OBJ_NEW_SMALL_INT(0), VN_OBJ_NULL); }), "no exception")
        << "no deleting";
}

}  // namespace
