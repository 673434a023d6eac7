// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace keyinfo {

// `text` as it may reach a terminal: it prints as one line, sends the
// terminal nothing to act on, and maps back to one text. A backslash as
// "\\"; LF, CR and tab as "\n", "\r" and "\t"; any other C0 control and
// DEL, C1 controls both as raw bytes and in UTF-8, U+2028 and U+2029, the
// format characters (the bidirectional controls, and the invisible ones
// such as U+200B and U+00AD), and every byte that is not part of valid
// UTF-8, as "\xHH" a byte. Printable UTF-8 stays.
std::string escapeForTerminal(std::string_view text);

}  // namespace keyinfo
