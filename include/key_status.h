// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace keyinfo {

// Outcome of a key operation: 0 is success. Codes below 1000 come from the
// key-access layer; the reader adds INVALID_DATE_ON_DONGLE and UNKNOWN_EXCEPTION.
using KeyStatus = std::uint16_t;

constexpr KeyStatus SUCCESS = 0;

// Key-access layer.
constexpr KeyStatus DONGLE_NOT_FOUND = 1;        // no key named, the path does not exist, or the device went away
constexpr KeyStatus DONGLE_ACCESS_DENIED = 2;    // the path exists but may not be opened or read
constexpr KeyStatus DONGLE_IMAGE_INVALID = 3;    // a key image that does not follow the format
constexpr KeyStatus CELL_OUT_OF_RANGE = 4;       // raw memory ends before the word's second byte
constexpr KeyStatus DONGLE_READ_ERROR = 5;       // the device failed to deliver the word
constexpr KeyStatus DONGLE_TIMEOUT = 6;          // the device did not answer in time
constexpr KeyStatus DONGLE_WRONG_FILE_TYPE = 7;  // a directory, FIFO or socket; or a device named as a key image

// Key record reader; opening the key gives UNKNOWN_EXCEPTION too, when it
// runs out of memory.
constexpr KeyStatus INVALID_DATE_ON_DONGLE = 1006;
constexpr KeyStatus UNKNOWN_EXCEPTION = 1011;

// Each status's name, as the log writes it; the log names any other status
// "Unrecognized error code".
struct StatusName {
  KeyStatus status;
  const wchar_t* name;
};
constexpr StatusName kStatusNames[] = {
    {SUCCESS, L"SUCCESS"},
    {DONGLE_NOT_FOUND, L"DONGLE_NOT_FOUND"},
    {DONGLE_ACCESS_DENIED, L"DONGLE_ACCESS_DENIED"},
    {DONGLE_IMAGE_INVALID, L"DONGLE_IMAGE_INVALID"},
    {CELL_OUT_OF_RANGE, L"CELL_OUT_OF_RANGE"},
    {DONGLE_READ_ERROR, L"DONGLE_READ_ERROR"},
    {DONGLE_TIMEOUT, L"DONGLE_TIMEOUT"},
    {DONGLE_WRONG_FILE_TYPE, L"DONGLE_WRONG_FILE_TYPE"},
    {INVALID_DATE_ON_DONGLE, L"INVALID_DATE_ON_DONGLE"},
    {UNKNOWN_EXCEPTION, L"UNKNOWN_EXCEPTION"},
};

}  // namespace keyinfo
