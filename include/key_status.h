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

// The one table of the statuses: each one's name, as the log writes it,
// and the MESSAGE_ID of its failures in the journal, which the catalog
// (catalog/keyinfo.catalog) explains. The log names any other status
// "Unrecognized error code", and the journal gives it kUnrecognizedStatusId.
// README's and the man page's lists and the catalog are checked against it
// (tests/docs/docs_in_step_test.cpp).
struct StatusName {
  KeyStatus status;
  const wchar_t* name;
  const char* messageId;  // none for SUCCESS, which is never a failure
};
constexpr StatusName kStatusNames[] = {
    {SUCCESS, L"SUCCESS", nullptr},
    {DONGLE_NOT_FOUND, L"DONGLE_NOT_FOUND", "baff859c54274f3aa5ba55d0b3cdf576"},
    {DONGLE_ACCESS_DENIED, L"DONGLE_ACCESS_DENIED", "b7f7437bf2ff4a769140230adb7fd467"},
    {DONGLE_IMAGE_INVALID, L"DONGLE_IMAGE_INVALID", "9062f8a7f0af4e358ea212f3560197cd"},
    {CELL_OUT_OF_RANGE, L"CELL_OUT_OF_RANGE", "196e35c3caa643acb710b75e8ee6d90c"},
    {DONGLE_READ_ERROR, L"DONGLE_READ_ERROR", "12113ca53e9948fb96859f49acc48487"},
    {DONGLE_TIMEOUT, L"DONGLE_TIMEOUT", "735ed5a2836a4258bc43a88c8cbb1ee8"},
    {DONGLE_WRONG_FILE_TYPE, L"DONGLE_WRONG_FILE_TYPE", "d4e799a49d8c4a6c9a32de04ae65a7db"},
    {INVALID_DATE_ON_DONGLE, L"INVALID_DATE_ON_DONGLE", "d3592dd81bb1413680969589fab59138"},
    {UNKNOWN_EXCEPTION, L"UNKNOWN_EXCEPTION", "ed68fb116fe3418889849576e330b914"},
};
constexpr const char* kUnrecognizedStatusId = "fe552b87a3024581b3cc783df3e5e9ed";

}  // namespace keyinfo
