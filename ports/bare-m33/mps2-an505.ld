/* Memory layout of the bare Cortex-M33 image on QEMU's mps2-an505 machine.
 *
 * The processor starts in the Secure state with its vector table at 0x10000000, the Secure alias
 * of the 4 MiB code SRAM; the image's code and read-only data live there. Data, the machine
 * stack and the heaps live in the Secure alias of the second SRAM at 0x38000000, of which the
 * image takes no more than 520 KiB (the RAM of the reference board), so that a program that
 * fits here fits there.
 *
 * RAM, from the bottom: .data (copied from its load address in CODE by the reset handler),
 * .bss (zeroed by the reset handler), the machine stack (its lower end is the stack limit
 * register's value, so an overflow faults instead of overwriting .bss), then everything up to
 * the end of the 520 KiB is the heap region handed to the interpreter. */

MEMORY
{
    CODE (rx)  : ORIGIN = 0x10000000, LENGTH = 4M
    RAM  (rwx) : ORIGIN = 0x38000000, LENGTH = 520K
}

STACK_SIZE = 32K;

ENTRY(reset_handler)

SECTIONS
{
    .text :
    {
        KEEP(*(.vectors))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > CODE

    .ARM.exidx :
    {
        *(.ARM.exidx .ARM.exidx.* .gnu.linkonce.armexidx.*)
    } > CODE

    .data :
    {
        . = ALIGN(4);
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    } > RAM AT > CODE
    __data_load = LOADADDR(.data);

    .bss (NOLOAD) :
    {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > RAM

    .stack (NOLOAD) :
    {
        . = ALIGN(8);
        __stack_bottom = .;
        . += STACK_SIZE;
        . = ALIGN(8);
        __stack_top = .;
    } > RAM

    __heap_start = ALIGN(__stack_top, 16);
    __heap_end = ORIGIN(RAM) + LENGTH(RAM);
    ASSERT(__heap_end - __heap_start >= 64K, "less than 64 KiB of RAM left for the heap")

    /DISCARD/ : { *(.ARM.attributes.discard) }
}
