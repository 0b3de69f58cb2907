// What both settings fuzz targets share: a fuzz input turned into the five values of the
// stand-in's registry (any type, size, bytes and spelling, or left out), what the load
// must make of them, and the abort that makes libFuzzer keep the input.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    uint8_t byte(); // 0 once the input is used up
};

[[noreturn]] void fuzz_fault(const char* what, int field, long long seen, long long expected);

// Deletes the five values from the settings key, so an input sees only its own.
void clear_settings_values();

// Per value: a control byte (bit 0 present; bits 1-3 the type, 7 meaning four raw type
// bytes follow; bit 4 the name in capitals; bit 5 exactly four data bytes, otherwise a
// length byte), then the data. `expected` gets what the load must make of each: only a
// 4-byte REG_DWORD loads, a zoom step outside 0..2 loads as 0, anything else leaves 0.
void fill_settings_values(FuzzInput& in, int32_t expected[5]);

// Aborts on a field that differs from `expected` or a zoom step outside 0..2.
void expect_loaded(const int32_t expected[5], const char* when);

// Aborts on a key left open or a call the platform would have refused.
void expect_registry_left_clean();
